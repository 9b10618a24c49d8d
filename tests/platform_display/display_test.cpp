// The emulated display's contrast and window group, and the thread memory figures.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/graphics/display.h"
#include "platform/system/thread_memory.h"
#include "tests/support/sanitizer.h"

namespace trailmark::platform {
namespace {

TEST(EmulatedDisplay, ContrastStaysWithinItsRange) {
  EmulatedDisplay display;
  EXPECT_EQ(display.Contrast(), EmulatedDisplay::kDefaultContrast);
  EXPECT_EQ(display.MaxContrast(), EmulatedDisplay::kDefaultMaxContrast);
  // The range is 0 to the maximum, here 15, and values outside it move to the nearer end: -1
  // becomes 0 and 16 becomes 15. The two int32_t extremes would show a clamp that overflows.
  const struct {
    int32_t set, contrast;
  } cases[] = {{3, 3}, {-1, 0}, {15, 15}, {16, 15}, {INT32_MIN, 0}, {INT32_MAX, 15}};
  for (const auto& c : cases) {
    display.SetContrast(c.set);
    EXPECT_EQ(display.Contrast(), c.contrast) << c.set;
  }
  // The loop ended with a contrast of 15, so lowering the maximum has something to bring down.
  display.SetMaxContrast(4);  // the contrast comes down with it
  EXPECT_EQ(display.Contrast(), 4);
  // A negative maximum counts as 0, which leaves 0 as the only contrast.
  display.SetMaxContrast(-2);
  EXPECT_EQ(display.MaxContrast(), 0);
  EXPECT_EQ(display.Contrast(), 0);
  display.SetWindowGroup(77);
  EXPECT_EQ(display.WindowGroup(), 77);
  // Reset has to lift the maximum of 0 as well, or a default contrast above 0 could not come back.
  display.Reset();
  EXPECT_EQ(display.Contrast(), EmulatedDisplay::kDefaultContrast);
  EXPECT_EQ(display.WindowGroup(), EmulatedDisplay::kDefaultWindowGroup);
  EXPECT_EQ(&Display(), &Display());  // one display for the system
}

using trailmark::testing::UnderAddressSanitizer;

TEST(ThreadMemory, HeapFollowsTheAllocator) {
  const int32_t before = ThreadHeapSize();
  EXPECT_GE(before, 0);
  if (UnderAddressSanitizer()) GTEST_SKIP() << "the sanitizer's allocator does not report to mallinfo2";
  // 64 blocks of 64 KiB, written so that they are really held.
  std::vector<std::unique_ptr<char[]>> blocks;
  for (int i = 0; i < 64; ++i) blocks.push_back(std::make_unique<char[]>(64 * 1024));
  // 64 blocks of 64 KiB are 4 MiB. One block's worth, 64 KiB, is allowed as slack, since memory
  // that was already free may serve part of the request.
  EXPECT_GE(ThreadHeapSize(), before + 4 * 1024 * 1024 - 64 * 1024);
}

TEST(ThreadMemory, StackOfTheCurrentThread) {
  EXPECT_GT(ThreadStackSize(), 0);
  int32_t inThread = 0;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // A size set here gives the thread a known figure to report, whatever the system's default is.
  pthread_attr_setstacksize(&attributes, 1024 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* out) -> void* {
                  *static_cast<int32_t*>(out) = ThreadStackSize();
                  return nullptr;
                },
                &inThread),
            0);
  // The join comes before `inThread` is read: it guarantees that the thread has finished writing
  // it.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  // The figure is the whole stack the thread was given, not the part in use.
  EXPECT_EQ(inThread, 1024 * 1024);
}

}  // namespace
}  // namespace trailmark::platform
