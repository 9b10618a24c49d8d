// The drawing's parts on the library's classes: symbol slots and their doubled copies in the symbol's display
// mode, the track label texts, the view transform and the style colours.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "frame/leave.h"
#include "graph/map_drawing.h"
#include "graph/map_view.h"
#include "platform/graphics/graphics.h"

namespace trailmark::graph {
namespace {

using platform::Bitmap;

// The maker that LoadSymbol is handed for the doubled copy; the failing case further down hands it
// a lambda of the same signature that leaves instead.
std::shared_ptr<Bitmap> MakeBitmap(int32_t width, int32_t height, DisplayMode mode) {
  return Bitmap::Create(width, height, mode);
}

// A 3 x 2 symbol with a different colour in each pixel.
std::shared_ptr<Bitmap> Patterned(DisplayMode mode) {
  std::shared_ptr<Bitmap> symbol = Bitmap::Create(3, 2, mode);
  platform::GraphicsContext context(symbol);
  const platform::Rgb colours[] = {{0, 0, 0},    {255, 0, 0},     {0, 0, 255},
                                   {90, 90, 90}, {200, 200, 200}, {0, 160, 0}};
  // Pixel i lies at column i % 3 of row i / 3, so i = 4 is (1, 1). Each stroke runs one step to
  // the right: if it also touched its end point, the next stroke would paint over that, and at the
  // row's end it falls outside the bitmap.
  for (int i = 0; i < 6; ++i) {
    context.SetPenColor(colours[i]);
    context.MoveTo({i % 3, i / 3});
    context.DrawLineTo({i % 3 + 1, i / 3});
  }
  return symbol;
}

TEST(SymbolSlots, TheDoubledCopyIsInTheSymbolsModeWithEveryPixelAsA2x2Block) {
  for (const DisplayMode mode : {DisplayMode::kGray2, DisplayMode::kGray4, DisplayMode::kGray16,
                                 DisplayMode::kGray256, DisplayMode::kColor64K, DisplayMode::kColor16M}) {
    MapDrawing drawing;
    const std::shared_ptr<Bitmap> symbol = Patterned(mode);
    drawing.LoadSymbol(5, symbol, MakeBitmap);
    const SymbolSlot& slot = drawing.Slot(5);
    // Compares pointers: the slot holds the very bitmap it was given, not a copy.
    ASSERT_EQ(slot.symbol, symbol);
    ASSERT_NE(slot.doubled, nullptr);
    EXPECT_EQ(slot.doubled->Mode(), mode);
    // The sizes are asserted so that the loops below stay inside both bitmaps.
    ASSERT_EQ(slot.doubled->Width(), 6);
    ASSERT_EQ(slot.doubled->Height(), 4);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 6; ++x) {
        // Integer division takes each 2 x 2 block back to its source, so (5, 3) is compared with
        // (2, 1). Comparing bitmap with bitmap, not with the colour list, lets modes with few
        // shades round the colours.
        EXPECT_EQ(slot.doubled->PixelAt(x, y), symbol->PixelAt(x / 2, y / 2))
            << static_cast<int>(mode) << " at " << x << ", " << y;
      }
    }
  }
}

// A doubled copy that cannot be made leaves; the slot keeps its symbol and makes the copy from it at the next
// load, whatever bitmap that load names.
TEST(SymbolSlots, ASlotWhoseDoubledCopyFailedGetsItFromItsOwnSymbolLater) {
  MapDrawing drawing;
  const std::shared_ptr<Bitmap> first = Patterned(DisplayMode::kColor16M);
  // The return type is written out because the body only leaves; without it the lambda would be
  // deduced to return void and would not fit as a maker.
  const auto refuse = [](int32_t, int32_t, DisplayMode) -> std::shared_ptr<Bitmap> {
    LeaveWith(error::kNoMemory);
  };
  try {
    drawing.LoadSymbol(0, first, refuse);
    ADD_FAILURE() << "no leave";
  } catch (const Leave& leave) {
    EXPECT_EQ(leave.Code(), error::kNoMemory);
  }
  EXPECT_EQ(drawing.Slot(0).symbol, first);
  EXPECT_EQ(drawing.Slot(0).doubled, nullptr);
  // A 9 x 9 bitmap would double to 18 pixels wide, so the width of 6 below shows that the copy
  // came from the 3 x 2 symbol kept earlier.
  drawing.LoadSymbol(0, Bitmap::Create(9, 9), MakeBitmap);
  EXPECT_EQ(drawing.Slot(0).symbol, first);
  ASSERT_NE(drawing.Slot(0).doubled, nullptr);
  EXPECT_EQ(drawing.Slot(0).doubled->Width(), 6);
  EXPECT_EQ(drawing.Slot(0).doubled->PixelAt(3, 1), first->PixelAt(1, 0));
  // A full slot makes nothing.
  drawing.LoadSymbol(0, Bitmap::Create(9, 9), refuse);
  drawing.FreeSymbols();
  EXPECT_EQ(drawing.Slot(0).symbol, nullptr);
  EXPECT_EQ(drawing.Slot(0).doubled, nullptr);
}

// Formats 1 to 3 show the time as h:mm:ss, h:mm and m:ss, taken within its day, so -1 is the last
// second of a day. Format 6 shows the value divided by 1000, dropping decimals to stay within 9
// characters. The other formats tried give an empty text.
TEST(TrackLabels, TextsOfEveryFormat) {
  const struct {
    int32_t format;
    int32_t time;
    double value;
    const char* text;
  } cases[] = {
      {1, 0, 0, "0:00:00"},
      {1, 32703, 0, "9:05:03"},
      {1, 86399, 0, "23:59:59"},
      {1, 86400 + 36000, 0, "10:00:00"},
      {1, -1, 0, "23:59:59"},
      {1, INT32_MIN, 0, "20:45:52"},  // 1901-12-13 20:45:52
      {1, INT32_MAX, 0, "3:14:07"},   // 2038-01-19 03:14:07
      {2, 32703, 0, "9:05"},
      {2, 86399, 0, "23:59"},
      {3, 32703, 0, "5:03"},
      {3, 60, 0, "1:00"},
      {3, 3599, 0, "59:59"},
      {6, 0, 0.0, "0.00"},
      {6, 0, 1005.0, "1.00"},  // 1.005 is 1.00499999999999989... in binary
      {6, 0, 1235.0, "1.24"},
      {6, 0, -4.0, "-0.00"},
      {6, 0, 99999990.0, "99999.99"},
      {6, 0, 99999999.0, "100000.00"},
      {6, 0, 999999999.0, "1000000.0"},  // at most 9 characters
      {6, 0, 9999999000.0, "9999999.0"},
      {6, 0, 1e15, "100000000"},
      {6, 0, -1e20, "-10000000"},
      {6, 0, std::numeric_limits<double>::infinity(), "inf"},
      {6, 0, std::nan(""), "nan"},
      {0, 32703, 5.0, ""},
      {4, 32703, 5.0, ""},
      {5, 32703, 5.0, ""},
      {-1, 32703, 5.0, ""},
  };
  for (const auto& c : cases) {
    TrackPoint point;
    point.time = c.time;
    point.labelValue = c.value;
    char text[kMaxTrackLabel + 1];
    const std::size_t length = TrackLabelText(c.format, point, text);
    // The text is built from the returned length, so the terminating zero needs its own check
    // after it.
    EXPECT_EQ(std::string(text, length), c.text)
        << "format " << c.format << ", " << c.time << ", " << c.value;
    EXPECT_EQ(text[length], '\0');
  }
}

// The product wraps to 32 bits before the division, which rounds toward zero: 65536 x 65537 keeps
// only 65536, and half of that is 32768. A zero divisor gives 0, and so does INT32_MIN / -1, whose
// quotient does not fit.
TEST(MapViews, TargetPixelsIn32BitArithmetic) {
  const struct {
    int32_t value, num, den;
    int32_t zoomed;
  } cases[] = {
      {10, 3, 2, 15},
      {-3, 1, 2, -1},
      {3, -1, 2, -1},
      {7, 1, 0, 0},
      {65536, 65536, 1, 0},
      {65536, 65537, 2, 32768},
      {INT32_MIN, 1, -1, 0},
      {INT32_MIN, -1, 1, INT32_MIN},
      {INT32_MAX, INT32_MAX, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapView::Zoom(c.value, c.num, c.den), c.zoomed) << c.value << " x " << c.num << " / " << c.den;
  }
  MapView view;
  EXPECT_FALSE(view.Draws());
  view = {1, 1, INT32_MAX, INT32_MIN, 3};
  EXPECT_TRUE(view.Draws());
  // The sums wrap as well: INT32_MAX + 1 becomes INT32_MIN, and INT32_MIN - 1 becomes INT32_MAX.
  EXPECT_EQ(view.ToTarget(1, -1), (TargetPixel{INT32_MIN, INT32_MAX}));
}

TEST(StyleColours, ComponentsAreClampedToAByte) {
  EXPECT_EQ(ToRgb({0, 128, 255}), (platform::Rgb{0, 128, 255}));
  EXPECT_EQ(ToRgb({-1, 256, 32767}), (platform::Rgb{0, 255, 255}));
  // A colour nobody has set comes out as white.
  EXPECT_EQ(ToRgb(Colour{}), platform::kWhite);
}

}  // namespace
}  // namespace trailmark::graph
