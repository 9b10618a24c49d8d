// Unscaled and scaled copies between real Cairo bitmaps, against the copy rules written out pixel by pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/graphics.h"
#include "tests/platform_graphics/picture.h"

namespace trailmark::platform {
namespace {

using testing::PixelsIn;

// A source whose every pixel has its own colour, so that a copied pixel shows where it came from.
std::shared_ptr<Bitmap> Numbered(int width, int height, DisplayMode mode = DisplayMode::kColor16M) {
  auto bitmap = Bitmap::Create(width, height, mode);
  GraphicsContext context(bitmap);
  // The null pen leaves the whole one-pixel rectangle to the brush; a solid pen would cover that
  // single pixel with its own colour.
  context.SetPenStyle(PenStyle::kNull);
  context.SetBrushStyle(BrushStyle::kSolid);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Column goes into red and row into green, so pixel (3, 2) becomes {34, 26, 77}. The cast
      // wraps from column or row 31 on (10 + 8 x 31 = 258), so much larger bitmaps would repeat
      // colours.
      context.SetBrushColor({static_cast<uint8_t>(10 + 8 * x), static_cast<uint8_t>(10 + 8 * y), 77});
      context.DrawRect({x, y, x + 1, y + 1});
    }
  }
  return bitmap;
}

// ExpectedBlit and ExpectedScaled index this list as y * width + x, so it has to come row by row
// from the top, each row left to right.
std::vector<uint32_t> All(const Bitmap& bitmap) {
  return PixelsIn(bitmap, {0, 0, bitmap.Width(), bitmap.Height()});
}

// Right and bottom are excluded, so an empty rectangle holds no pixel. The 64-bit coordinates let
// callers pass positions beyond the 32-bit range.
bool Inside(int64_t x, int64_t y, const Rect& rect) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// The unscaled copy written out: target pixel p takes source pixel p - at + sourceRect's top-left when that
// lies in sourceRect and in the source.
std::vector<uint32_t> ExpectedBlit(const std::vector<uint32_t>& before, int width, int height, Point at,
                                   const std::vector<uint32_t>& source, int sourceWidth, int sourceHeight,
                                   const Rect& sourceRect) {
  std::vector<uint32_t> expected = before;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Widening before the subtraction keeps y - INT32_MIN from overflowing. With at (-2, 1) and
      // a source rectangle that starts at (0, 0), target pixel (0, 1) takes source pixel (2, 0).
      const int64_t sx = int64_t{x} - at.x + sourceRect.left, sy = int64_t{y} - at.y + sourceRect.top;
      // Both tests are needed: a source rectangle may reach outside the source, and a source may
      // be larger than the rectangle. The second also keeps the index in range.
      if (Inside(sx, sy, sourceRect) && Inside(sx, sy, {0, 0, sourceWidth, sourceHeight})) {
        expected[y * width + x] = source[sy * sourceWidth + sx];
      }
    }
  }
  return expected;
}

// The top-left corner of sourceRect lands on `at` even when that corner lies outside the source:
// with {2, 2} and {-1, -1, 3, 2}, source pixel (0, 0) goes to (3, 3).
struct BlitCase {
  const char* what;
  Point at;
  Rect sourceRect;
};

TEST(BitBlt, CopiesOnlyWhatLiesInsideBothBitmaps) {
  // In the widest case `at` and the rectangle's corner cancel out, so the 4 x 3 source lands at
  // (0, 0), although the rectangle's width of 2^32 - 1 does not fit into 32 bits.
  const BlitCase cases[] = {
      {"inside", {2, 2}, {0, 0, 4, 3}},
      {"over the left edge", {-2, 1}, {0, 0, 4, 3}},
      {"over the right edge", {6, 1}, {0, 0, 4, 3}},
      {"over the top edge", {2, -2}, {0, 0, 4, 3}},
      {"over the bottom edge", {2, 5}, {0, 0, 4, 3}},
      {"over the top-left corner", {-3, -2}, {0, 0, 4, 3}},
      {"over the bottom-right corner", {7, 5}, {0, 0, 4, 3}},
      {"just left of the target", {-4, 0}, {0, 0, 4, 3}},
      {"far beyond the target", {INT32_MAX, INT32_MIN}, {0, 0, 4, 3}},
      {"part of the source", {1, 1}, {1, 1, 3, 3}},
      {"a source rectangle reaching outside the source", {2, 2}, {-1, -1, 3, 2}},
      {"a source rectangle outside the source", {0, 0}, {4, 0, 8, 3}},
      {"the widest source rectangle", {INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
      {"an empty source rectangle", {0, 0}, {2, 2, 2, 3}},
  };
  const auto source = Numbered(4, 3);
  const std::vector<uint32_t> sourcePixels = All(*source);
  for (const BlitCase& c : cases) {
    auto target = Bitmap::Create(8, 6);
    GraphicsContext context(target);
    const std::vector<uint32_t> before = All(*target);
    context.BitBlt(c.at, *source, c.sourceRect);
    // Comparing the whole target shows stray writes as well as missing ones.
    EXPECT_EQ(All(*target), ExpectedBlit(before, 8, 6, c.at, sourcePixels, 4, 3, c.sourceRect)) << c.what;
  }
}

TEST(BitBlt, OntoItselfActsAsIfTheSourceWereCopiedFirst) {
  // Opposite directions are needed because a fixed copying order fails in only one of them: going
  // left to right, a move by {1, 0} would overwrite pixel (2, 1) before reading it.
  const Point moves[] = {{2, 1}, {-2, -1}, {1, 0}, {-1, 0}, {0, 2}, {0, -2}, {3, -1}, {0, 0}};
  for (const Point move : moves) {
    auto bitmap = Numbered(9, 7);
    const std::vector<uint32_t> before = All(*bitmap);
    const Rect sourceRect{1, 1, 7, 6};
    GraphicsContext(bitmap).BitBlt({sourceRect.left + move.x, sourceRect.top + move.y}, *bitmap, sourceRect);
    // The picture taken before the copy serves as both the old target and the source, which is
    // what copying the source first would amount to.
    EXPECT_EQ(All(*bitmap), ExpectedBlit(before, 9, 7, {sourceRect.left + move.x, sourceRect.top + move.y},
                                         before, 9, 7, sourceRect))
        << "moved by " << move.x << "," << move.y;
  }
}

TEST(BitBlt, ConvertsToTheTargetsMode) {
  const DisplayMode modes[] = {DisplayMode::kGray2,   DisplayMode::kGray4,    DisplayMode::kGray16,
                               DisplayMode::kGray256, DisplayMode::kColor64K, DisplayMode::kColor16M};
  for (const DisplayMode from : modes) {
    const auto source = Numbered(4, 3, from);
    for (const DisplayMode to : modes) {
      auto target = Bitmap::Create(4, 3, to);
      GraphicsContext(target).BitBlt({0, 0}, *source);
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
          // The expected colour starts from what the source bitmap stores, not from what Numbered
          // asked for, so whatever the source's mode has already lost stays lost.
          EXPECT_EQ(target->PixelAt(x, y), StoredColour(to, Rgb::FromPacked(source->PixelAt(x, y))).Packed())
              << static_cast<int>(from) << " to " << static_cast<int>(to) << " at " << x << "," << y;
        }
      }
    }
  }
}

// The scaled copy written out: target pixel (x, y) of targetRect takes source pixel
// sourceRect.left + floor((2 (x - targetRect.left) + 1) sw / (2 tw)) (likewise y), when that lies in the
// source.
std::vector<uint32_t> ExpectedScaled(const std::vector<uint32_t>& before, int width, int height,
                                     const Rect& targetRect, const std::vector<uint32_t>& source,
                                     int sourceWidth, int sourceHeight, const Rect& sourceRect) {
  std::vector<uint32_t> expected = before;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Skipping pixels outside targetRect also protects the division in `sample`: an empty target
      // rectangle contains no pixel, so its zero width or height is never a divisor.
      if (!Inside(x, y, targetRect)) continue;
      const auto sample = [](int64_t offset, int64_t sourceCount, int64_t targetCount) {
        // The offset is not negative here, so integer division is the floor. The 128-bit product
        // matters when both rectangles are huge: about 2^33 times 2^32 does not fit into 64 bits.
        // From 10 pixels to 15, offset 4 gives 9 x 10 / 30 = 3.
        return static_cast<int64_t>(static_cast<__int128>(2 * offset + 1) * sourceCount / (2 * targetCount));
      };
      const int64_t sx =
          sourceRect.left + sample(x - int64_t{targetRect.left}, sourceRect.Width(), targetRect.Width());
      const int64_t sy =
          sourceRect.top + sample(y - int64_t{targetRect.top}, sourceRect.Height(), targetRect.Height());
      // Only the source's bounds need a test, since `sample` stays below sourceCount for every
      // offset inside the target. Where the source has no such pixel, the target keeps its old
      // one.
      if (Inside(sx, sy, {0, 0, sourceWidth, sourceHeight}))
        expected[y * width + x] = source[sy * sourceWidth + sx];
    }
  }
  return expected;
}

TEST(DrawBitmap, ThreeHalvesOfTenPixelsFromFiveFillExactlyFiveToTwenty) {
  const auto source = Numbered(10, 10);
  auto target = Bitmap::Create(30, 30);
  // num 3, den 2: (5, 5) to (5 + 10 x 3 / 2, 5 + 10 x 3 / 2).
  GraphicsContext(target).DrawBitmap({5, 5, 20, 20}, *source, {0, 0, 10, 10});
  // Written out by hand as a check that does not depend on ExpectedScaled. Entry 2 is floor(5 x 10
  // / 30) = 1; the rows use the same table because both rectangles are square.
  const int columns[15] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7, 8, 9, 9};
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) {
      if (x >= 5 && x < 20 && y >= 5 && y < 20) {
        ASSERT_EQ(target->PixelAt(x, y), source->PixelAt(columns[x - 5], columns[y - 5])) << x << "," << y;
      } else {
        ASSERT_EQ(target->PixelAt(x, y), 0xFFFFFFu) << x << "," << y << " lies outside (5,5)-(20,20)";
      }
    }
  }
}

TEST(DrawBitmap, DoublesIntoBlocksAndHalvesToEveryOtherPixel) {
  const auto source = Numbered(5, 4);
  auto doubled = Bitmap::Create(10, 8);
  GraphicsContext(doubled).DrawBitmap({0, 0, 10, 8}, *source);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(doubled->PixelAt(x, y), source->PixelAt(x / 2, y / 2)) << x << "," << y;
  }
  auto halved = Bitmap::Create(2, 2);
  // Leaving out the source's fifth column makes the ratio exactly 2. The sample is then (2x + 1) x
  // 4 / 4 = 2x + 1, the odd pixel of each pair.
  GraphicsContext(halved).DrawBitmap({0, 0, 2, 2}, *source, {0, 0, 4, 4});
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) EXPECT_EQ(halved->PixelAt(x, y), source->PixelAt(2 * x + 1, 2 * y + 1));
  }
}

struct ScaledCase {
  const char* what;
  Rect targetRect;
  Rect sourceRect;
};

TEST(DrawBitmap, ClipsAtTheTargetsEdgesAndNeverSamplesOutsideTheSourceRectangle) {
  // Seven pixels from three take columns 0, 0, 1, 1, 1, 2, 2. The vast magnification shows only
  // source pixel (4, 4), because the bitmap lies just past the middle of the target rectangle. In
  // the vast reduction each sample misses the source, so the target stays as it was.
  const ScaledCase cases[] = {
      {"over the left edge", {-7, 2, 8, 11}, {2, 2, 7, 6}},
      {"over the right edge", {9, 1, 20, 6}, {2, 2, 7, 6}},
      {"over the top edge", {1, -9, 12, 4}, {2, 2, 7, 6}},
      {"over the bottom edge", {3, 10, 9, 30}, {2, 2, 7, 6}},
      {"over every edge", {-5, -6, 20, 19}, {2, 2, 7, 6}},
      {"seven thirds", {1, 1, 8, 8}, {0, 0, 3, 3}},
      {"a third", {0, 0, 3, 2}, {0, 0, 9, 6}},
      {"a source rectangle reaching outside the source", {0, 0, 12, 12}, {-2, -2, 4, 4}},
      {"a source rectangle outside the source", {0, 0, 12, 12}, {20, 20, 24, 24}},
      {"a vast magnification", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {3, 3, 5, 5}},
      {"a vast reduction", {0, 0, 5, 4}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
      {"an empty target rectangle", {4, 4, 4, 9}, {0, 0, 3, 3}},
  };
  // The source rectangle lies inside a larger source whose other pixels would show if they were read.
  const auto source = Numbered(10, 8);
  const std::vector<uint32_t> sourcePixels = All(*source);
  for (const ScaledCase& c : cases) {
    auto target = Bitmap::Create(12, 12);
    const std::vector<uint32_t> before = All(*target);
    GraphicsContext(target).DrawBitmap(c.targetRect, *source, c.sourceRect);
    EXPECT_EQ(All(*target), ExpectedScaled(before, 12, 12, c.targetRect, sourcePixels, 10, 8, c.sourceRect))
        << c.what;
  }
}

TEST(DrawBitmap, OntoItselfSamplesTheBitmapAsItWasBefore) {
  auto bitmap = Numbered(12, 10);
  const std::vector<uint32_t> before = All(*bitmap);
  // The rectangles overlap, so pixels are both read and written: (3, 1) receives (0, 0) and is
  // itself the source of (8, 2). Column 2 samples source column -1 and keeps its old pixels.
  const Rect targetRect{2, 1, 11, 10}, sourceRect{-1, 0, 5, 6};
  GraphicsContext(bitmap).DrawBitmap(targetRect, *bitmap, sourceRect);
  EXPECT_EQ(All(*bitmap), ExpectedScaled(before, 12, 10, targetRect, before, 12, 10, sourceRect));
}

TEST(DrawBitmap, ADoubledSymbolKeepsTheSymbolsMode) {
  const auto symbol = Numbered(3, 2, DisplayMode::kGray16);
  // With the symbol's own mode the stored colours can be compared directly; another mode could
  // convert them on the way.
  auto doubled = Bitmap::Create(symbol->Width() * 2, symbol->Height() * 2, symbol->Mode());
  BitmapDevice device(doubled);
  device.CreateContext()->DrawBitmap({0, 0, 6, 4}, *symbol);
  EXPECT_EQ(doubled->Mode(), DisplayMode::kGray16);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(doubled->PixelAt(x, y), symbol->PixelAt(x / 2, y / 2));
  }
}

}  // namespace
}  // namespace trailmark::platform
