// The event queue between viewers' threads and the program's: order, the bound, sources and closing.
#include "platform/graphics/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace trailmark::platform {
namespace {

using namespace std::chrono_literals;

Event Key(int32_t code) {
  Event event;
  event.code = code;
  return event;
}

// The pointer event is built before the first push, so the gap between the stamps shows that Push
// sets them, not the event's construction. The 2 ms sleep appears as at least 2000, so stamps
// count microseconds.
TEST(EventQueueTest, EventsComeOutInOrderWithTheirTimeStamps) {
  EventQueue queue;
  queue.AddSource();
  Event pointer;
  pointer.kind = EventKind::kPointer;
  pointer.action = PointerAction::kDrag;
  pointer.screenX = 12;
  pointer.screenY = 34;
  pointer.modifiers = modifier::kShift;
  ASSERT_TRUE(queue.Push(Key('a')));
  std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(queue.Push(pointer));
  const std::optional<Event> first = queue.Take(0ms);
  const std::optional<Event> second = queue.Take(0ms);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->code, 'a');
  EXPECT_EQ(second->kind, EventKind::kPointer);
  EXPECT_EQ(second->action, PointerAction::kDrag);
  EXPECT_EQ(second->screenX, 12);
  EXPECT_EQ(second->screenY, 34);
  EXPECT_EQ(second->modifiers, modifier::kShift);
  EXPECT_GE(second->timeStamp - first->timeStamp, 2000u);
  // The source added above makes this a real wait of 1 ms; without one, Take would return at once.
  EXPECT_FALSE(queue.Take(1ms));
}

TEST(EventQueueTest, AFullQueueDropsAndCountsButAScriptWaitsForRoom) {
  EventQueue queue;
  queue.AddSource();
  for (std::size_t i = 0; i < EventQueue::kCapacity; ++i)
    ASSERT_TRUE(queue.Push(Key(static_cast<int32_t>(i))));
  // A full queue refuses the newcomer and keeps what it has: the next Take still yields code 0.
  EXPECT_FALSE(queue.Push(Key(1000)));
  EXPECT_FALSE(queue.Push(Key(1001)));
  EXPECT_EQ(queue.Dropped(), 2u);
  EXPECT_EQ(queue.Size(), EventQueue::kCapacity);

  std::atomic<bool> pushed{false};
  // The thread may start before or after the Take below frees a slot. Both orders must end with
  // the event queued, and waiting must not raise the dropped count.
  std::thread script([&] { pushed = queue.PushWhenRoom(Key(2000)); });
  EXPECT_EQ(queue.Take(0ms)->code, 0);
  script.join();
  EXPECT_TRUE(pushed);
  EXPECT_EQ(queue.Dropped(), 2u);
  // The one that waited comes last.
  std::optional<Event> last;
  while (std::optional<Event> event = queue.Take(0ms)) last = event;
  EXPECT_EQ(last->code, 2000);
}

TEST(EventQueueTest, CloseWakesTheWaitersAndRefusesMore) {
  EventQueue queue;
  queue.AddSource();
  for (std::size_t i = 0; i < EventQueue::kCapacity; ++i) queue.Push(Key('x'));
  std::atomic<int> ended{0};
  bool scriptPushed = true;
  std::thread script([&] {
    scriptPushed = queue.PushWhenRoom(Key('y'));
    ++ended;
  });
  std::thread stopped([&] {
    std::stop_source stop;
    std::thread requester([&] { stop.request_stop(); });
    EXPECT_FALSE(queue.PushWhenRoom(Key('z'), stop.get_token()));
    requester.join();
    ++ended;
  });
  // Joined before any Close, so the false result can come only from the stop request, whether that
  // arrived before or during the wait.
  stopped.join();
  // Close is repeated so that the test holds whether or not the script's thread is already
  // waiting. The queue stays full, so nothing else can release it.
  while (ended < 2) {
    queue.Close();
    std::this_thread::sleep_for(1ms);
  }
  script.join();
  EXPECT_FALSE(scriptPushed);
  EXPECT_FALSE(queue.Push(Key('w')));

  EventQueue empty;
  // Without a source, Take would return by itself and Close would have no one to wake.
  empty.AddSource();
  std::optional<Event> taken = Key(1);
  std::thread program([&] { taken = empty.Take(60s); });
  while (taken) {
    empty.Close();
    std::this_thread::sleep_for(1ms);
  }
  program.join();
  EXPECT_FALSE(taken);
}

TEST(EventQueueTest, WithNoSourceLeftATakeReturnsAtOnce) {
  EventQueue queue;
  const auto start = std::chrono::steady_clock::now();
  // No viewer and no script: nothing can come, so a program waiting for a key is told at once.
  EXPECT_FALSE(queue.Take(60s));
  // Half the waiting time leaves ample room for a slow machine and still shows that Take did not
  // wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);

  queue.AddSource();
  ASSERT_TRUE(queue.Push(Key('q')));
  queue.RemoveSource();
  // What was queued before the last source went is still taken.
  EXPECT_EQ(queue.Take(60s)->code, 'q');

  queue.AddSource();
  std::atomic<bool> returned{false};
  std::thread program([&] {
    EXPECT_FALSE(queue.Take(60s));
    returned = true;
  });
  // Gives the thread time to enter its wait, so that removing the last source has to wake it. If
  // it is late, Take finds no source and returns at once.
  std::this_thread::sleep_for(5ms);
  queue.RemoveSource();
  program.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(queue.Sources(), 0u);
}

}  // namespace
}  // namespace trailmark::platform
