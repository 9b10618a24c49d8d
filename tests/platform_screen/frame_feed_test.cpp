// The frame feed with real bitmaps: what a viewer takes after full, partial and forgotten changes, and
// viewers on threads of their own, stalled or keeping up, while the program publishes.
#include "platform/graphics/frame_feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/graphics/graphics.h"

namespace trailmark::platform {
namespace {

using namespace std::chrono_literals;

void Fill(Bitmap& bitmap, const Rect& rect, Rgb colour) {
  GraphicsContext context(std::shared_ptr<Bitmap>(&bitmap, [](Bitmap*) {}));
  context.SetPenStyle(PenStyle::kNull);
  context.SetBrushStyle(BrushStyle::kSolid);
  context.SetBrushColor(colour);
  context.DrawRect(rect);
}

std::vector<uint32_t> PixelsOf(const Bitmap& bitmap, const Rect& region) {
  std::vector<uint32_t> pixels;
  for (int y = region.top; y < region.bottom; ++y) {
    for (int x = region.left; x < region.right; ++x) pixels.push_back(bitmap.PixelAt(x, y));
  }
  return pixels;
}

// A viewer's copy of the screen, kept up to date from the updates it takes.
struct ViewerCopy {
  uint64_t serial = 0;
  Size size;
  std::vector<uint32_t> pixels;

  void Apply(const FrameUpdate& update) {
    if (update.screen != size) {
      size = update.screen;
      pixels.assign(static_cast<std::size_t>(size.width) * size.height, 0xDEAD);
    }
    const auto width = static_cast<std::size_t>(update.region.Width());
    for (int y = update.region.top; y < update.region.bottom; ++y) {
      for (int x = update.region.left; x < update.region.right; ++x) {
        pixels[static_cast<std::size_t>(y) * size.width + x] =
            update.pixels[(y - update.region.top) * width + (x - update.region.left)];
      }
    }
    serial = update.serial;
  }
};

TEST(FrameFeedTest, FirstFrameIsTheWholeScreenInEveryDisplayMode) {
  for (const DisplayMode mode : {DisplayMode::kColor16M, DisplayMode::kColor64K, DisplayMode::kGray4}) {
    auto screen = Bitmap::Create(7, 5, mode);
    Fill(*screen, {1, 1, 4, 3}, Rgb{200, 40, 90});
    FrameFeed feed;
    // A changed region of one pixel still hands a new viewer the whole screen.
    feed.Publish(*screen, {2, 2, 3, 3});
    FrameUpdate update;
    ASSERT_TRUE(feed.WaitNewer(0, 0ms, update));
    EXPECT_EQ(update.serial, 1u);
    EXPECT_EQ(update.screen, (Size{7, 5}));
    EXPECT_EQ(update.region, (Rect{0, 0, 7, 5}));
    EXPECT_EQ(update.pixels, PixelsOf(*screen, {0, 0, 7, 5})) << "mode " << static_cast<int>(mode);
  }
}

TEST(FrameFeedTest, ViewerGetsTheUnionOfTheChangesSinceItsFrame) {
  auto screen = Bitmap::Create(20, 10);
  FrameFeed feed;
  feed.Publish(*screen, {0, 0, 20, 10});
  FrameUpdate update;
  ASSERT_TRUE(feed.WaitNewer(0, 0ms, update));
  Fill(*screen, {2, 1, 4, 3}, kBlack);
  feed.Publish(*screen, {2, 1, 4, 3});
  Fill(*screen, {10, 6, 12, 9}, Rgb{0, 0, 255});
  // Parts of a change outside the screen are clipped away.
  feed.Publish(*screen, {10, 6, 12, 40});
  ASSERT_TRUE(feed.WaitNewer(1, 0ms, update));
  EXPECT_EQ(update.serial, 3u);
  EXPECT_EQ(update.region, (Rect{2, 1, 12, 10}));
  EXPECT_EQ(update.pixels, PixelsOf(*screen, update.region));
  // Only the last change for a viewer that has frame 2.
  ASSERT_TRUE(feed.WaitNewer(2, 0ms, update));
  EXPECT_EQ(update.region, (Rect{10, 6, 12, 10}));
  // Nothing newer than the latest: a time-out.
  EXPECT_FALSE(feed.WaitNewer(3, 1ms, update));
}

TEST(FrameFeedTest, NothingIsPublishedForAnEmptyChange) {
  auto screen = Bitmap::Create(8, 8);
  FrameFeed feed;
  feed.Publish(*screen, {});  // the first frame: the size is new
  EXPECT_EQ(feed.LatestSerial(), 1u);
  for (const Rect& empty : {Rect{}, Rect{5, 5, 5, 9}, Rect{9, 0, 20, 8}, Rect{-5, -5, 0, 0}}) {
    feed.Publish(*screen, empty);
  }
  EXPECT_EQ(feed.LatestSerial(), 1u);
}

TEST(FrameFeedTest, ForgottenOrResizedFramesGiveTheWholeScreen) {
  auto screen = Bitmap::Create(16, 16);
  FrameFeed feed;
  feed.Publish(*screen, {0, 0, 16, 16});
  for (std::size_t i = 0; i < FrameFeed::kRememberedFrames; ++i) feed.Publish(*screen, {0, 0, 1, 1});
  FrameUpdate update;
  // Frame 1's successor is the oldest remembered change: a viewer at 1 still gets the union...
  ASSERT_TRUE(feed.WaitNewer(1, 0ms, update));
  EXPECT_EQ(update.region, (Rect{0, 0, 1, 1}));
  feed.Publish(*screen, {3, 3, 4, 4});
  // ... and one more frame forgets it.
  ASSERT_TRUE(feed.WaitNewer(1, 0ms, update));
  EXPECT_EQ(update.region, (Rect{0, 0, 16, 16}));

  const uint64_t before = feed.LatestSerial();
  auto larger = Bitmap::Create(24, 12);
  Fill(*larger, {20, 10, 24, 12}, kBlack);
  feed.Publish(*larger, {0, 0, 1, 1});
  EXPECT_EQ(feed.ScreenSize(), (Size{24, 12}));
  ASSERT_TRUE(feed.WaitNewer(before, 0ms, update));
  EXPECT_EQ(update.screen, (Size{24, 12}));
  EXPECT_EQ(update.region, (Rect{0, 0, 24, 12}));
  EXPECT_EQ(update.pixels, PixelsOf(*larger, update.region));
}

TEST(FrameFeedTest, ViewersOnTheirOwnThreadsEndWithTheLatestScreen) {
  // Three viewers keep up, one stalls until the program has published everything; every copy ends equal to
  // the screen.
  constexpr int kFrames = 300;
  auto screen = Bitmap::Create(64, 48);
  FrameFeed feed;
  std::atomic<bool> published{false};
  std::vector<ViewerCopy> copies(4);
  std::vector<std::thread> viewers;
  for (std::size_t v = 0; v < copies.size(); ++v) {
    viewers.emplace_back([&, v] {
      if (v == 0) {
        while (!published) std::this_thread::sleep_for(1ms);
      }
      FrameUpdate update;
      while (feed.WaitNewer(copies[v].serial, 5s, update)) copies[v].Apply(update);
    });
  }
  for (int i = 0; i < kFrames; ++i) {
    const Rect rect{(i * 7) % 60, (i * 5) % 44, (i * 7) % 60 + 4, (i * 5) % 44 + 4};
    Fill(*screen, rect, Rgb::FromPacked(static_cast<uint32_t>(i) * 2654435761u));
    feed.Publish(*screen, rect);
  }
  published = true;
  // A closed feed waits no more: each viewer takes what it lacks and ends.
  feed.Close();
  for (std::thread& viewer : viewers) viewer.join();
  const std::vector<uint32_t> expected = PixelsOf(*screen, {0, 0, 64, 48});
  for (std::size_t v = 0; v < copies.size(); ++v) {
    EXPECT_EQ(copies[v].serial, static_cast<uint64_t>(kFrames)) << "viewer " << v;
    EXPECT_EQ(copies[v].pixels, expected) << "viewer " << v;
  }
}

TEST(FrameFeedTest, CloseWakesAWaitingViewer) {
  auto screen = Bitmap::Create(4, 4);
  FrameFeed feed;
  feed.Publish(*screen, {0, 0, 4, 4});
  std::atomic<bool> returned{false};
  bool gotFrame = true;
  std::thread viewer([&] {
    FrameUpdate update;
    gotFrame = feed.WaitNewer(1, 60s, update);
    returned = true;
  });
  while (!returned) {
    feed.Close();
    std::this_thread::sleep_for(1ms);
  }
  viewer.join();
  EXPECT_FALSE(gotFrame);
  EXPECT_TRUE(feed.IsClosed());
  // A closed feed waits no more, but still hands out the frame a viewer lacks.
  FrameUpdate update;
  EXPECT_TRUE(feed.WaitNewer(0, 60s, update));
  EXPECT_FALSE(feed.WaitNewer(1, 60s, update));
}

}  // namespace
}  // namespace trailmark::platform
