// The emulated screen of the handheld: windows, each a bitmap at a position on the screen, composed in their
// rank order (1 the front) over a white background, with the region that changed since the last update
// tracked so that only that part is composed again and sent on to the viewers (frame_feed.h).
//
// The screen knows what changed from three sources: the windows' own bitmaps, which record the part that
// drawing through the graphics layer changed (Bitmap::Changed, so a library drawing into a window is seen
// too); windows that open, close, move, change size, rank or visibility; and Invalidate. Update composes
// that region and publishes it.
//
// When updates happen is the owner's choice; the screen offers what that needs: an automatic mode and a
// frame clock that says when a 60 Hz frame is due (FrameDue), so that drawing is published at most once a
// frame and changes coalesce in between.
//
// The screen owns what its viewers meet: the frame feed it publishes into and the event queue their keys and
// taps go to (events.h).
//
// All calls but FrameDue, Feed and Events come from one thread, the program's; the frame clock runs on a
// thread of its own and only raises a flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/events.h"
#include "platform/graphics/frame_feed.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/graphics.h"

namespace trailmark::platform {

class Screen {
 public:
  static constexpr Size kDefaultSize{640, 240};
  static constexpr int32_t kMaxSide = 4096;
  static constexpr Rgb kBackground = kWhite;

  // A screen of `size`; leaves with -6 for a side outside 1 to kMaxSide.
  explicit Screen(Size size = kDefaultSize);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  Size SizeInPixels() const noexcept { return size_; }
  FrameFeed& Feed() noexcept { return feed_; }
  EventQueue& Events() noexcept { return events_; }
  Rect Bounds() const noexcept { return {0, 0, size_.width, size_.height}; }
  // The display mode the windows use: the richest mode of the visible windows (kGray2 when none is).
  DisplayMode Mode() const noexcept;

  // A new window `id` showing `bitmap` with its top-left at `position`, in front of every other window.
  // Leaves with -6 when `id` is a window already or `bitmap` is null.
  void AddWindow(int32_t id, std::shared_ptr<Bitmap> bitmap, Point position, bool visible);
  // The calls below leave with -6 for an id that is no window.
  void RemoveWindow(int32_t id);
  bool IsWindow(int32_t id) const noexcept { return windows_.count(id) != 0; }
  std::size_t WindowCount() const noexcept { return windows_.size(); }
  const std::shared_ptr<Bitmap>& WindowBitmap(int32_t id) const;
  // A window that changes its size gets another bitmap.
  void SetWindowBitmap(int32_t id, std::shared_ptr<Bitmap> bitmap);
  Point Position(int32_t id) const;
  void SetPosition(int32_t id, Point position);
  bool IsVisible(int32_t id) const;
  void SetVisible(int32_t id, bool visible);
  // 1 is the front; a rank beyond the number of windows (or below 1) puts the window at the back.
  int32_t Rank(int32_t id) const;
  void SetRank(int32_t id, int32_t rank);
  // The ids from the front to the back.
  const std::vector<int32_t>& Order() const noexcept { return order_; }
  // The front-most visible window that holds the screen pixel `point`, or 0 for none.
  int32_t WindowAt(Point point) const noexcept;

  // Marks part of the screen as changed.
  void Invalidate(const Rect& rect) noexcept;
  // Whether anything is known to have changed since the last Update.
  bool HasChanges() const noexcept;
  // Composes the region that changed since the last Update (the windows' drawing included) and publishes it
  // to the feed; returns that region (empty: nothing changed, nothing published).
  Rect Update();
  // The screen as last composed.
  const Bitmap& Composed() const noexcept { return *composed_; }
  uint64_t UpdatesPublished() const noexcept { return published_; }

  // Automatic updates (gUPDATE ON, the default): the owner updates as it draws, once a frame at most.
  bool AutoUpdate() const noexcept { return autoUpdate_; }
  void SetAutoUpdate(bool on) noexcept { autoUpdate_ = on; }
  // Starts the frame clock: from now on FrameDue turns true every 1/60 s. Without it FrameDue stays false.
  void StartFrameClock();
  // Whether a frame has become due since the last TakeFrameDue; any thread.
  bool FrameDue() const noexcept { return frameDue_.load(std::memory_order_relaxed); }
  void TakeFrameDue() noexcept { frameDue_.store(false, std::memory_order_relaxed); }

 private:
  struct Window {
    std::shared_ptr<Bitmap> bitmap;
    Point position;
    bool visible = true;
  };
  Window& Find(int32_t id);
  const Window& Find(int32_t id) const;
  static Rect Area(const Window& window) noexcept;
  void Compose(const Rect& region);

  Size size_;
  FrameFeed feed_;
  EventQueue events_;
  std::shared_ptr<Bitmap> composed_;
  std::unique_ptr<GraphicsContext> context_;  // draws into composed_
  std::map<int32_t, Window> windows_;
  std::vector<int32_t> order_;  // front first
  Rect changed_;
  bool autoUpdate_ = true;
  uint64_t published_ = 0;
  std::atomic<bool> frameDue_{false};
  std::jthread clock_;
};

}  // namespace trailmark::platform
