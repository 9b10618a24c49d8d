// What the emulated screen hands to the viewers that watch it: the latest composed picture and the regions
// that changed since a viewer's last frame.
//
// The program's thread publishes (at gUPDATE, or when it waits for an event); any number of viewer threads
// take frames at their own pace. A viewer that falls behind never holds the program up and never makes the
// feed grow: it gets the union of what changed since the frame it last took, or the whole screen when that
// frame is older than what the feed remembers, so it always catches up with the latest picture in one step.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/graphics/graphics.h"

namespace trailmark::platform {

// One frame as a viewer takes it: the pixels of `region` of the screen, rows top to bottom, 0x00RRGGBB.
struct FrameUpdate {
  uint64_t serial = 0;  // of the frame these pixels belong to; 1 is the first frame published
  Size screen;          // the whole screen's size
  Rect region;          // the part sent: the whole screen for a full frame
  std::vector<uint32_t> pixels;
};

class FrameFeed {
 public:
  // The feed remembers the changed regions of this many frames.
  static constexpr std::size_t kRememberedFrames = 64;

  // Publishing side: `screen` is the composed screen after the change; `changed` the part of it that changed
  // since the last Publish (clipped to the screen; nothing is published for an empty one unless the size
  // changed). Copies only the changed pixels.
  void Publish(const Bitmap& screen, const Rect& changed);

  // Viewer side: waits at most `timeout` for a frame newer than `after` (0: none taken yet) and fills
  // `update` with what changed since `after`: the bounding box of the regions published since, or the whole
  // screen when `after` is 0, forgotten or of another size. False on time-out; after Close it no longer
  // waits, so a viewer can still take the last frame.
  bool WaitNewer(uint64_t after, std::chrono::milliseconds timeout, FrameUpdate& update);

  // The serial of the latest frame; 0 before the first.
  uint64_t LatestSerial() const;
  // The size of the screen as last published; 0 x 0 before the first frame.
  Size ScreenSize() const;
  // Wakes every waiting viewer; WaitNewer waits no more from now on.
  void Close();
  bool IsClosed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable published_;
  bool closed_ = false;
  uint64_t serial_ = 0;
  uint64_t sizeSerial_ = 0;  // the first frame of the current size: older viewers get the whole screen
  Size size_;
  std::vector<uint32_t> pixels_;  // the composed screen as last published
  struct Change {
    uint64_t serial;
    Rect region;
  };
  std::deque<Change> changes_;  // the last kRememberedFrames
};

}  // namespace trailmark::platform
