// The emulated screen: windows composed in rank order over the background, and only what changed sent on.
#include "platform/graphics/screen.h"

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "frame/leave.h"
#include "platform/graphics/graphics.h"

namespace trailmark::platform {
namespace {

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0x000000;

std::shared_ptr<Bitmap> Filled(int width, int height, Rgb colour, DisplayMode mode = DisplayMode::kColor16M) {
  std::shared_ptr<Bitmap> bitmap = Bitmap::Create(width, height, mode);
  GraphicsContext context(bitmap);
  context.SetPenStyle(PenStyle::kNull);
  context.SetBrushStyle(BrushStyle::kSolid);
  context.SetBrushColor(colour);
  context.DrawRect({0, 0, width, height});
  bitmap->TakeChanged();
  return bitmap;
}

// The region the next viewer frame carries after `after`.
Rect NextRegion(FrameFeed& feed, uint64_t after) {
  FrameUpdate update;
  if (!feed.WaitNewer(after, std::chrono::milliseconds(0), update)) return {};
  return update.region;
}

TEST(ScreenTest, WindowsAreComposedInRankOrderOverTheBackground) {
  Screen screen({40, 30});
  screen.AddWindow(1, Filled(20, 20, {255, 0, 0}), {0, 0}, true);
  screen.AddWindow(2, Filled(20, 20, {0, 0, 255}), {10, 5}, true);  // in front of 1
  screen.Update();
  const Bitmap& shown = screen.Composed();
  EXPECT_EQ(shown.PixelAt(5, 5), kRed);
  EXPECT_EQ(shown.PixelAt(15, 10), kBlue);   // where both are, the front one
  EXPECT_EQ(shown.PixelAt(35, 28), kWhite);  // where none is, the background
  EXPECT_EQ(screen.Order(), (std::vector<int32_t>{2, 1}));

  screen.SetRank(2, 2);
  screen.Update();
  EXPECT_EQ(shown.PixelAt(15, 10), kRed);
  EXPECT_EQ(screen.Rank(1), 1);
  EXPECT_EQ(screen.WindowAt({15, 10}), 1);
  EXPECT_EQ(screen.WindowAt({25, 22}), 2);
  EXPECT_EQ(screen.WindowAt({35, 28}), 0);

  screen.SetVisible(1, false);
  screen.Update();
  EXPECT_EQ(shown.PixelAt(5, 5), kWhite);
  EXPECT_EQ(shown.PixelAt(15, 10), kBlue);
  EXPECT_EQ(screen.WindowAt({5, 5}), 0);

  screen.RemoveWindow(2);
  screen.Update();
  EXPECT_EQ(shown.PixelAt(15, 10), kWhite);
  EXPECT_EQ(screen.WindowCount(), 1u);
}

TEST(ScreenTest, RanksOutsideTheWindowsPutAWindowAtTheBack) {
  Screen screen({10, 10});
  for (int32_t id = 1; id <= 3; ++id) screen.AddWindow(id, Filled(2, 2, {0, 0, 0}), {0, 0}, true);
  EXPECT_EQ(screen.Order(), (std::vector<int32_t>{3, 2, 1}));
  screen.SetRank(3, 99);
  EXPECT_EQ(screen.Order(), (std::vector<int32_t>{2, 1, 3}));
  screen.SetRank(3, 0);
  EXPECT_EQ(screen.Order(), (std::vector<int32_t>{2, 1, 3}));
  screen.SetRank(1, 1);
  EXPECT_EQ(screen.Order(), (std::vector<int32_t>{1, 2, 3}));
}

// What reaches the viewers is the part that changed: drawing into a window's bitmap (as a library does, with
// its own context), a window that moves (where it was and where it is), a window that changes rank.
TEST(ScreenTest, OnlyTheChangedRegionIsPublished) {
  Screen screen({100, 80});
  std::shared_ptr<Bitmap> back = Filled(100, 80, {255, 255, 255});
  std::shared_ptr<Bitmap> front = Filled(10, 10, {0, 0, 255});
  screen.AddWindow(1, back, {0, 0}, true);
  screen.AddWindow(2, front, {50, 40}, true);
  EXPECT_EQ(screen.Update(), (Rect{0, 0, 100, 80}));
  FrameFeed& feed = screen.Feed();
  const uint64_t first = feed.LatestSerial();

  GraphicsContext(back).DrawRect({3, 4, 8, 6});
  EXPECT_TRUE(screen.HasChanges());
  EXPECT_EQ(screen.Update(), (Rect{3, 4, 8, 6}));
  EXPECT_EQ(NextRegion(feed, first), (Rect{3, 4, 8, 6}));
  EXPECT_EQ(screen.Composed().PixelAt(3, 4), kBlack);

  // Drawn in the front window: at the window's place on the screen.
  GraphicsContext(front).DrawRect({0, 0, 2, 2});
  EXPECT_EQ(screen.Update(), (Rect{50, 40, 52, 42}));

  EXPECT_FALSE(screen.HasChanges());
  const uint64_t quiet = feed.LatestSerial();
  EXPECT_TRUE(screen.Update().IsEmpty());
  EXPECT_EQ(feed.LatestSerial(), quiet) << "nothing changed, nothing published";

  screen.SetPosition(2, {60, 45});
  EXPECT_EQ(screen.Update(), (Rect{50, 40, 70, 55}));
  EXPECT_EQ(screen.Composed().PixelAt(51, 41), kWhite);
  EXPECT_EQ(screen.Composed().PixelAt(65, 50), kBlue);

  // Drawing into a hidden window changes nothing on the screen until it is shown.
  screen.SetVisible(2, false);
  screen.Update();
  GraphicsContext(front).DrawRect({0, 0, 10, 10});
  EXPECT_TRUE(screen.Update().IsEmpty());
  screen.SetVisible(2, true);
  EXPECT_EQ(screen.Update(), (Rect{60, 45, 70, 55}));
}

// A window of another display mode is shown with the colours its mode keeps; windows may reach past the
// screen's edges.
TEST(ScreenTest, WindowsOfEveryModeAndBeyondTheEdges) {
  Screen screen({20, 20});
  screen.AddWindow(1, Filled(30, 30, {200, 30, 30}, DisplayMode::kGray4), {-5, -5}, true);
  screen.AddWindow(2, Filled(10, 10, {200, 30, 30}, DisplayMode::kColor64K), {15, 15}, true);
  screen.Update();
  EXPECT_EQ(screen.Composed().PixelAt(0, 0), StoredColour(DisplayMode::kGray4, {200, 30, 30}).Packed());
  EXPECT_EQ(screen.Composed().PixelAt(19, 19), StoredColour(DisplayMode::kColor64K, {200, 30, 30}).Packed());
  EXPECT_EQ(screen.Mode(), DisplayMode::kColor64K);
}

TEST(ScreenTest, RefusesWhatIsNoWindowAndSizesBeyondTheScreensLimits) {
  for (const Size size : {Size{0, 10}, Size{10, 0}, Size{4097, 10}, Size{10, 4097}}) {
    EXPECT_THROW(Screen{size}, Leave) << size.width << " x " << size.height;
  }
  EXPECT_NO_THROW(Screen({4096, 1}));
  Screen screen({10, 10});
  screen.AddWindow(1, Filled(2, 2, {0, 0, 0}), {0, 0}, true);
  EXPECT_THROW(screen.AddWindow(1, Filled(2, 2, {0, 0, 0}), {0, 0}, true), Leave);
  EXPECT_THROW(screen.AddWindow(3, nullptr, {0, 0}, true), Leave);
  EXPECT_THROW(screen.SetPosition(7, {1, 1}), Leave);
  EXPECT_THROW(screen.RemoveWindow(7), Leave);
  EXPECT_THROW(screen.Rank(7), Leave);
}

TEST(ScreenTest, TheFrameClockSaysWhenAFrameIsDue) {
  Screen screen({10, 10});
  EXPECT_FALSE(screen.FrameDue());
  screen.StartFrameClock();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!screen.FrameDue() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(screen.FrameDue());
  screen.TakeFrameDue();
  EXPECT_FALSE(screen.FrameDue());
}

}  // namespace
}  // namespace trailmark::platform
