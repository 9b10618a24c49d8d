/*
 * Passes events from the pushing threads to the program through one deque guarded by a mutex.
 * Adding an event signals pushed_, on which Take and WaitFor wait; taking events out signals
 * taken_, on which PushWhenRoom waits. Close signals both, and RemoveSource signals pushed_, so
 * that waiters test their conditions again.
 */
#include "platform/graphics/events.h"

namespace trailmark::platform {

uint32_t EventQueue::Now() const {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  // The cast keeps the low 32 bits, so the stamp starts again from 0 after about 71.6 minutes.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

bool EventQueue::Push(Event event) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || events_.size() >= kCapacity) {
      ++dropped_;
      return false;
    }
    // Stamped under the lock, so that stamps follow the queue's order until they wrap.
    event.timeStamp = Now();
    events_.push_back(event);
  }
  pushed_.notify_one();
  return true;
}

bool EventQueue::PushWhenRoom(Event event, std::stop_token stop) {
  {
    std::unique_lock lock(mutex_);
    taken_.wait(lock, stop, [&] { return closed_ || events_.size() < kCapacity; });
    // A stop request can end the wait with the queue still full, so room is tested again.
    if (closed_ || events_.size() >= kCapacity) return false;
    event.timeStamp = Now();
    events_.push_back(event);
  }
  pushed_.notify_one();
  return true;
}

std::optional<Event> EventQueue::Take(std::chrono::milliseconds timeout) {
  std::optional<Event> event;
  {
    std::unique_lock lock(mutex_);
    pushed_.wait_for(lock, timeout, [&] { return !events_.empty() || closed_ || sources_ == 0; });
    // Only an empty queue gives nothing: events queued before Close are still handed out.
    if (events_.empty()) return std::nullopt;
    event = events_.front();
    events_.pop_front();
  }
  taken_.notify_one();
  return event;
}

bool EventQueue::WaitFor(EventKind kind, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto queued = [&] {
    for (const Event& event : events_) {
      if (event.kind == kind) return true;
    }
    return false;
  };
  // Other events may be pushed meanwhile, so the wait counts against one deadline.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (queued()) return true;
    if (closed_ || sources_ == 0) return false;
    // An event may have arrived just as the deadline passed, hence one last look.
    if (pushed_.wait_until(lock, deadline) == std::cv_status::timeout) return queued();
  }
}

std::size_t EventQueue::Size() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

uint64_t EventQueue::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void EventQueue::Clear() {
  {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  taken_.notify_all();
}

void EventQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  pushed_.notify_all();
  taken_.notify_all();
}

void EventQueue::AddSource() {
  std::lock_guard lock(mutex_);
  ++sources_;
}

void EventQueue::RemoveSource() {
  {
    std::lock_guard lock(mutex_);
    // The count is unsigned, so an unmatched removal must not take it below 0.
    if (sources_ > 0) --sources_;
  }
  pushed_.notify_all();
}

std::size_t EventQueue::Sources() const {
  std::lock_guard lock(mutex_);
  return sources_;
}

}  // namespace trailmark::platform
