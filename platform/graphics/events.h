// The handheld's keyboard and pointer events as the emulated window server queues them for the program.
//
// Viewers (the live view's connections, the scripted keys of `oplrun --keys`) push events from their own
// threads; the program's thread takes them in order. The queue is bounded like the handheld's: an event
// pushed into a full queue is dropped and counted, so a viewer never blocks and never makes the program's
// memory grow.
//
// Whatever may still push registers as a source (the live view while it serves, a key script until its last
// key), so that a program waiting for a key when no source is left learns at once that none can come.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace trailmark::platform {

// Key codes of the handheld: characters are their 8-bit codes; the others below.
namespace key {
inline constexpr int32_t kDelete = 8;
inline constexpr int32_t kTab = 9;
inline constexpr int32_t kEnter = 13;
inline constexpr int32_t kEscape = 27;
inline constexpr int32_t kSpace = 32;
inline constexpr int32_t kHome = 4098;
inline constexpr int32_t kEnd = 4099;
inline constexpr int32_t kPageUp = 4100;
inline constexpr int32_t kPageDown = 4101;
inline constexpr int32_t kLeft = 4103;
inline constexpr int32_t kRight = 4104;
inline constexpr int32_t kUp = 4105;
inline constexpr int32_t kDown = 4106;
inline constexpr int32_t kMenu = 4150;
}  // namespace key

// Modifier bits, as KMOD and the events give them.
namespace modifier {
inline constexpr int32_t kShift = 2;
inline constexpr int32_t kControl = 4;
inline constexpr int32_t kPsion = 8;
inline constexpr int32_t kCapsLock = 16;
inline constexpr int32_t kFn = 32;
}  // namespace modifier

enum class EventKind : uint8_t {
  kKey,         // a key press that gives a code (what GET and KEY return)
  kKeyDown,     // &406
  kKeyUp,       // &407
  kPointer,     // &408
  kForeground,  // &401: a viewer connected
  kBackground,  // &402
};

enum class PointerAction : uint8_t { kDown = 0, kUp = 1, kDrag = 6 };

struct Event {
  EventKind kind = EventKind::kKey;
  int32_t code = 0;       // keys: the key code
  int32_t scanCode = 0;   // keys
  int32_t modifiers = 0;  // keys and pointer: modifier bits
  int32_t repeats = 0;    // keys: the repeat count (0 for a single press)
  PointerAction action = PointerAction::kDown;
  int32_t screenX = 0;     // pointer: the position on the screen; the window and the position in it are
  int32_t screenY = 0;     // found when the program takes the event
  uint32_t timeStamp = 0;  // microseconds since the queue was made, modulo 2^32
};

class EventQueue {
 public:
  static constexpr std::size_t kCapacity = 64;

  EventQueue() : start_(std::chrono::steady_clock::now()) {}

  // Adds `event` with the current time stamp; false (and counted as dropped) when the queue is full or
  // closed.
  bool Push(Event event);
  // For a source that must lose nothing (a key script): waits until there is room, then adds `event` as Push
  // does; false (nothing added, nothing counted) once the queue is closed or `stop` is requested.
  bool PushWhenRoom(Event event, std::stop_token stop = {});
  // The oldest event, waiting at most `timeout` for one (zero: no wait); nothing on time-out, after Close
  // with an empty queue, or at once when the queue is empty and no source is left.
  std::optional<Event> Take(std::chrono::milliseconds timeout);
  // Waits at most `timeout` until an event of `kind` is queued, and leaves it there: true when one is (at
  // once when one already is), false on time-out, after Close, or at once when none is queued and no source
  // is left.
  bool WaitFor(EventKind kind, std::chrono::milliseconds timeout);
  // Drops the events at the front of the queue that `passOver` accepts (those the reader would pass over
  // anyway) and tells whether an event is left; no wait.
  template <typename PassOver>
  bool PendingAfter(PassOver passOver) {
    bool dropped = false;
    bool pending = false;
    {
      std::lock_guard lock(mutex_);
      while (!events_.empty() && passOver(events_.front())) {
        events_.pop_front();
        dropped = true;
      }
      pending = !events_.empty();
    }
    if (dropped) taken_.notify_all();
    return pending;
  }
  std::size_t Size() const;
  uint64_t Dropped() const;
  // Takes away every queued event.
  void Clear();
  // Wakes a waiting Take and PushWhenRoom; Push refuses from now on.
  void Close();

  // Sources that may still push. Removing the last one wakes a waiting Take.
  void AddSource();
  void RemoveSource();
  std::size_t Sources() const;

 private:
  uint32_t Now() const;  // the time stamp: microseconds since the queue was made, modulo 2^32

  mutable std::mutex mutex_;
  std::condition_variable pushed_;
  std::condition_variable_any taken_;
  std::deque<Event> events_;
  uint64_t dropped_ = 0;
  std::size_t sources_ = 0;
  bool closed_ = false;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace trailmark::platform
