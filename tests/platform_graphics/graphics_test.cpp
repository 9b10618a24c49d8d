// Lines, rectangles, ellipses and display modes, pixel for pixel on real Cairo bitmaps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/graphics.h"
#include "tests/platform_graphics/picture.h"

namespace trailmark::platform {
namespace {

using testing::kBlue;
using testing::kGreen;
using testing::kRed;
using testing::Picture;
using testing::PixelsIn;
using Pixels = std::vector<std::string>;

// The bitmap takes its size from `expected`, so there must be at least one row, and the rows must
// be equally long. In these pictures '#' is the default black pen and '.' the white background.
struct LineCase {
  const char* what;
  // A path pixel p becomes a block that starts half a pen, rounded down, to the left of and above
  // p. A 2 x 2 pen at (1, 2) covers columns 0 to 1 and rows 1 to 2; a 3 x 1 pen at (4, 1) covers
  // columns 3 to 5.
  Size pen;
  std::vector<Point> points;  // MoveTo the first, DrawLineTo each of the others
  Pixels expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name
// instead of its raw bytes, so it has to stay in the same namespace as LineCase.
void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.what;
}

class LineTest : public ::testing::TestWithParam<LineCase> {};

// Each segment leaves out its end pixel: (1, 1) to (6, 1) sets columns 1 to 5. In a polyline the
// next segment starts on that pixel and sets it, so a closed figure has no gaps, while a line
// without length sets nothing.
TEST_P(LineTest, SetsThePixelsOfThePathWithThePen) {
  const LineCase& c = GetParam();
  auto bitmap = Bitmap::Create(static_cast<int>(c.expected[0].size()), static_cast<int>(c.expected.size()));
  GraphicsContext context(bitmap);
  context.SetPenSize(c.pen);
  context.MoveTo(c.points.front());
  // Each call starts where the one before it ended, so the points form one connected path.
  for (std::size_t i = 1; i < c.points.size(); ++i) context.DrawLineTo(c.points[i]);
  EXPECT_EQ(Picture(*bitmap), c.expected);
  // The position moves to the last point even though that pixel is not painted and may lie far
  // outside the bitmap.
  EXPECT_EQ(context.CurrentPosition(), c.points.back());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lines, LineTest, ::testing::Values(
    LineCase{"horizontal, end excluded", {1, 1}, {{1, 1}, {6, 1}},
             {"........",
              ".#####..",
              "........"}},
    LineCase{"vertical", {1, 1}, {{2, 0}, {2, 4}},
             {"..#.....",
              "..#.....",
              "..#.....",
              "..#.....",
              "........"}},
    LineCase{"45 degrees", {1, 1}, {{0, 0}, {4, 4}},
             {"#.......",
              ".#......",
              "..#.....",
              "...#....",
              "........"}},
    LineCase{"shallow: halves round towards the end", {1, 1}, {{0, 0}, {6, 2}},
             {"##......",
              "..###...",
              ".....#.."}},
    LineCase{"the same line drawn backwards", {1, 1}, {{6, 2}, {0, 0}},
             {".#......",
              "..###...",
              ".....##."}},
    LineCase{"steep: one pixel a row", {1, 1}, {{1, 0}, {2, 4}},
             {".#......",
              ".#......",
              "..#.....",
              "..#.....",
              "........"}},
    LineCase{"no length: nothing", {1, 1}, {{3, 1}, {3, 1}},
             {"........",
              "........"}},
    LineCase{"2 x 2 pen: each pixel's block reaches up and left", {2, 2}, {{1, 2}, {4, 2}},
             {"........",
              "####....",
              "####....",
              "........"}},
    LineCase{"2 x 2 pen at 45 degrees", {2, 2}, {{1, 1}, {4, 4}},
             {"##......",
              "###.....",
              ".###....",
              "..##....",
              "........"}},
    LineCase{"3 x 1 pen, vertical", {3, 1}, {{4, 1}, {4, 3}},
             {"........",
              "...###..",
              "...###..",
              "........"}},
    LineCase{"a closed polyline sets every corner", {1, 1}, {{1, 1}, {5, 1}, {5, 4}, {1, 4}, {1, 1}},
             {"........",
              ".#####..",
              ".#...#..",
              ".#...#..",
              ".#####..",
              "........"}},
    LineCase{"pen sizes below 1 count as 1", {0, -3}, {{1, 1}, {4, 1}},
             {"........",
              ".###....",
              "........"}},
    LineCase{"clipped where it leaves the bitmap", {1, 1}, {{-3, -1}, {9, 3}},
             {"##......",
              "..###...",
              ".....###"}},
    LineCase{"beyond every edge: the whole row", {1, 1}, {{INT32_MIN, 1}, {INT32_MAX, 1}},
             {"........",
              "########",
              "........"}},
    LineCase{"from far outside at 45 degrees", {1, 1}, {{-1000000000, -1000000000}, {1000000000, 1000000000}},
             {"#.......",
              ".#......",
              "..#.....",
              "...#...."}}));
// clang-format on

TEST(LineClipping, PixelsInsideAreTheSameWhereverTheLineEnds) {
  // A line drawn into a large bitmap, and the same line moved so that only part of it falls into a small
  // bitmap, set the same pixels where the small bitmap lies.
  constexpr int kLarge = 64, kSmall = 12, kOffset = 26;
  // The fixed seed repeats the same lines in each run of a build, so a failure can be reproduced.
  std::mt19937 random(7);
  // Both bounds are inclusive, hence kLarge - 1: each end lies inside the large bitmap.
  std::uniform_int_distribution<int> coordinate(0, kLarge - 1);
  for (const Size pen : {Size{1, 1}, Size{2, 2}, Size{3, 2}}) {
    for (int trial = 0; trial < 300; ++trial) {
      const Point from{coordinate(random), coordinate(random)}, to{coordinate(random), coordinate(random)};
      // New bitmaps for each trial, since pixels left by an earlier line could hide a missing one.
      auto large = Bitmap::Create(kLarge, kLarge), small = Bitmap::Create(kSmall, kSmall);
      GraphicsContext inLarge(large), inSmall(small);
      inLarge.SetPenSize(pen);
      inSmall.SetPenSize(pen);
      inLarge.MoveTo(from);
      inLarge.DrawLineTo(to);
      // The shift puts the large bitmap's pixel (26, 26) at (0, 0) of the small one. Ends then
      // range from -26 to 37 around a bitmap of 12, so lines enter and leave it through different
      // sides. Rounding must follow the whole line; restarting it at the clipped end would shift
      // some pixels.
      inSmall.MoveTo({from.x - kOffset, from.y - kOffset});
      inSmall.DrawLineTo({to.x - kOffset, to.y - kOffset});
      // The assertion stops at the first mismatch, and its message holds the pen and both ends
      // needed to draw that line again.
      ASSERT_EQ(PixelsIn(*small, {0, 0, kSmall, kSmall}),
                PixelsIn(*large, {kOffset, kOffset, kOffset + kSmall, kOffset + kSmall}))
          << "pen " << pen.width << "x" << pen.height << " from " << from.x << "," << from.y << " to " << to.x
          << "," << to.y;
    }
  }
}

TEST(Lines, ANullPenOnlyMovesAndColoursAreThePens) {
  auto bitmap = Bitmap::Create(6, 3);
  GraphicsContext context(bitmap);
  context.SetPenStyle(PenStyle::kNull);
  context.MoveTo({0, 1});
  context.DrawLineTo({3, 1});
  // The inner parentheses keep the macro from taking the comma inside the braces as a separator
  // between its arguments.
  EXPECT_EQ(context.CurrentPosition(), (Point{3, 1}));
  context.SetPenStyle(PenStyle::kSolid);
  context.SetPenColor(kRed);
  // This line starts at (3, 1), where the null pen left the position. Had the null pen not moved
  // it, columns 0 to 2 would be red as well.
  context.DrawLineTo({6, 1});
  EXPECT_EQ(Picture(*bitmap), (Pixels{"......", "...rrr", "......"}));
}

// A rectangle or an ellipse in `rect`, drawn with a pen and a red brush into a bitmap the size of `expected`.
struct ShapeCase {
  const char* what;
  // Set even when penStyle is kNull, in which case the size must have no effect: the brush then
  // fills the whole rectangle.
  Size pen;
  PenStyle penStyle;
  BrushStyle brushStyle;
  // Right and bottom are excluded, so {1, 1, 6, 5} covers columns 1 to 5 and rows 1 to 4.
  Rect rect;
  Pixels expected;
};

void PrintTo(const ShapeCase& c, std::ostream* out) {
  *out << c.what;
}

// The picture that `draw` (DrawRect or DrawEllipse) makes of the case.
Pixels Drawn(const ShapeCase& c, void (GraphicsContext::*draw)(const Rect&)) {
  // Rectangles and ellipses share this set-up, and the member pointer picks the call. As for
  // lines, the first row of `expected` gives the width, so the picture must not be empty.
  auto bitmap = Bitmap::Create(static_cast<int>(c.expected[0].size()), static_cast<int>(c.expected.size()));
  GraphicsContext context(bitmap);
  context.SetPenSize(c.pen);
  context.SetPenStyle(c.penStyle);
  context.SetBrushStyle(c.brushStyle);
  // The brush is red even for a null brush, so an unwanted fill shows up as 'r' in the picture.
  context.SetBrushColor(kRed);
  (context.*draw)(c.rect);
  return Picture(*bitmap);
}

class RectTest : public ::testing::TestWithParam<ShapeCase> {};

// The outline grows inwards from the rectangle's edge. With a 2 x 2 pen, {0, 0, 7, 6} keeps 7 - 4
// = 3 columns and 6 - 4 = 2 rows for the brush; a 3 x 3 rectangle is narrower than two pens and
// becomes all pen. Clipping must not create a new edge: only sides that really cross the bitmap
// show the pen.
TEST_P(RectTest, OutlinesInsideAndFillsWhatTheOutlineEncloses) {
  EXPECT_EQ(Drawn(GetParam(), &GraphicsContext::DrawRect), GetParam().expected);
}

// Short names that keep the tables of cases readable.
constexpr auto kSolidPen = PenStyle::kSolid;
constexpr auto kSolidBrush = BrushStyle::kSolid;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rectangles, RectTest, ::testing::Values(
    ShapeCase{"outline, bottom-right excluded", {1, 1}, kSolidPen, BrushStyle::kNull, {1, 1, 6, 5},
             {"........",
              ".#####..",
              ".#...#..",
              ".#...#..",
              ".#####..",
              "........"}},
    ShapeCase{"outlined and filled", {1, 1}, kSolidPen, kSolidBrush, {1, 1, 6, 5},
             {"........",
              ".#####..",
              ".#rrr#..",
              ".#rrr#..",
              ".#####..",
              "........"}},
    ShapeCase{"filled without a pen", {1, 1}, PenStyle::kNull, kSolidBrush, {1, 1, 6, 5},
             {"........",
              ".rrrrr..",
              ".rrrrr..",
              ".rrrrr..",
              ".rrrrr..",
              "........"}},
    ShapeCase{"2 x 2 pen: two columns and rows inside", {2, 2}, kSolidPen, kSolidBrush, {0, 0, 7, 6},
             {"#######.",
              "#######.",
              "##rrr##.",
              "##rrr##.",
              "#######.",
              "#######."}},
    ShapeCase{"smaller than two pens: all pen", {2, 2}, kSolidPen, kSolidBrush, {1, 1, 4, 4},
             {"........",
              ".###....",
              ".###....",
              ".###....",
              "........"}},
    ShapeCase{"one pixel", {1, 1}, kSolidPen, kSolidBrush, {2, 1, 3, 2},
             {"........",
              "..#.....",
              "........"}},
    ShapeCase{"inverted: nothing", {1, 1}, kSolidPen, kSolidBrush, {5, 2, 1, 1},
             {"........",
              "........"}},
    ShapeCase{"no width: nothing", {1, 1}, kSolidPen, kSolidBrush, {2, 0, 2, 2},
             {"........",
              "........"}},
    ShapeCase{"clipped at the top-left", {1, 1}, kSolidPen, kSolidBrush, {-2, -1, 3, 3},
             {"rr#.....",
              "rr#.....",
              "###.....",
              "........"}},
    ShapeCase{"beyond the left and right edges", {1, 1}, kSolidPen, BrushStyle::kNull, {INT32_MIN, 1, INT32_MAX, 3},
             {"........",
              "########",
              "########",
              "........"}},
    ShapeCase{"neither pen nor brush: nothing", {1, 1}, PenStyle::kNull, BrushStyle::kNull, {0, 0, 4, 2},
             {"........",
              "........"}}));
// clang-format on

class EllipseTest : public ::testing::TestWithParam<ShapeCase> {};

// Small sizes are fixed pixel by pixel because the rounding there follows no obvious rule: 4 x 4
// loses its corners, 3 x 3 keeps them, and an ellipse 2 wide fills its rectangle. An ellipse 2^30
// wide is still drawn, while one spanning the full 32-bit range draws nothing.
TEST_P(EllipseTest, CoversTheseExactPixels) {
  EXPECT_EQ(Drawn(GetParam(), &GraphicsContext::DrawEllipse), GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ellipses, EllipseTest, ::testing::Values(
    ShapeCase{"4 x 4 marker: corners left out", {1, 1}, kSolidPen, kSolidBrush, {1, 1, 5, 5},
                {"......",
                 "..##..",
                 ".#rr#.",
                 ".#rr#.",
                 "..##..",
                 "......"}},
    ShapeCase{"4 x 4 outline only", {1, 1}, kSolidPen, BrushStyle::kNull, {1, 1, 5, 5},
                {"......",
                 "..##..",
                 ".#..#.",
                 ".#..#.",
                 "..##..",
                 "......"}},
    ShapeCase{"4 x 4 brush only: the same pixels", {1, 1}, PenStyle::kNull, kSolidBrush, {1, 1, 5, 5},
                {"......",
                 "..rr..",
                 ".rrrr.",
                 ".rrrr.",
                 "..rr..",
                 "......"}},
    ShapeCase{"6 x 6 with a 2 x 2 pen", {2, 2}, kSolidPen, kSolidBrush, {0, 0, 6, 6},
                {".####.",
                 "######",
                 "##rr##",
                 "##rr##",
                 "######",
                 ".####."}},
    ShapeCase{"3 x 3: a ring round one brush pixel", {1, 1}, kSolidPen, kSolidBrush, {0, 0, 3, 3},
                {"###",
                 "#r#",
                 "###"}},
    ShapeCase{"5 x 3", {1, 1}, kSolidPen, kSolidBrush, {0, 0, 5, 3},
                {".###.",
                 "#rrr#",
                 ".###."}},
    ShapeCase{"2 wide: its rectangle", {1, 1}, kSolidPen, kSolidBrush, {1, 0, 3, 4},
                {".##...",
                 ".##...",
                 ".##...",
                 ".##...",
                 "......"}},
    ShapeCase{"4 x 4 at the top-left corner, clipped", {1, 1}, kSolidPen, kSolidBrush, {-1, -1, 3, 3},
                {"rr#...",
                 "rr#...",
                 "##...."}},
    ShapeCase{"entirely outside: nothing", {1, 1}, kSolidPen, kSolidBrush, {-9, 0, -5, 4},
                {"......",
                 "......"}},
    ShapeCase{"a vast one round the bitmap: all brush", {1, 1}, kSolidPen, kSolidBrush,
                {-(1 << 29), -(1 << 29), 1 << 29, 1 << 29},
                {"rrrrrr",
                 "rrrrrr"}},
    ShapeCase{"wider than the largest ellipse: nothing", {1, 1}, kSolidPen, kSolidBrush,
                {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                {"......",
                 "......"}}));
// clang-format on

// What an ellipse's pixels must satisfy at every size: nothing outside the rectangle, the pen on all four
// sides, the brush in the middle, and symmetry about both axes.
std::string EllipseFault(Size size, Size pen) {
  // A margin of two pixels on every side, with the ellipse at (2, 2), lets pixels outside the
  // rectangle show up instead of being clipped away.
  auto bitmap = Bitmap::Create(size.width + 4, size.height + 4);
  GraphicsContext context(bitmap);
  context.SetPenSize(pen);
  context.SetBrushStyle(BrushStyle::kSolid);
  // Red keeps the brush apart from the pen, which stays at its default black; the checks below
  // rely on telling 'r' from '#'.
  context.SetBrushColor(kRed);
  context.DrawEllipse(Rect::At({2, 2}, size));
  const Pixels picture = Picture(*bitmap);
  bool top = false, bottom = false, left = false, right = false;
  for (int y = 0; y < bitmap->Height(); ++y) {
    for (int x = 0; x < bitmap->Width(); ++x) {
      const char pixel = picture[y][x];
      const std::string at = " at " + std::to_string(x) + "," + std::to_string(y);
      // A width of 5 covers columns 2 to 6, so the last column is 1 + size.width, as used for the
      // four sides below.
      const bool inside = x >= 2 && x < 2 + size.width && y >= 2 && y < 2 + size.height;
      if (!inside && pixel != '.') return "outside its rectangle" + at;
      if (pixel == '?') return "another colour" + at;
      // The margins are equal, so mirroring the whole bitmap mirrors the ellipse too: at a width
      // of 5 the bitmap has 9 columns, and column 2 pairs with column 6.
      if (pixel != picture[y][bitmap->Width() - 1 - x]) return "not mirrored" + at;
      if (pixel != picture[bitmap->Height() - 1 - y][x]) return "not flipped" + at;
      if (pixel == '#') {
        // One pixel may count for several sides; a 1 x 1 ellipse touches all four with its only
        // pixel.
        top |= y == 2;
        bottom |= y == 1 + size.height;
        left |= x == 2;
        right |= x == 1 + size.width;
      }
    }
  }
  if (!(top && bottom && left && right)) return "a side without pen";
  // The pen is one 8-connected ring, and no brush pixel touches the outside.
  std::vector<std::string> seen = picture;
  std::vector<std::pair<int, int>> stack;
  int pieces = 0;
  for (int y = 0; y < bitmap->Height(); ++y) {
    for (int x = 0; x < bitmap->Width(); ++x) {
      // A pen pixel not yet marked belongs to a piece that no earlier fill reached, so it starts a
      // new one.
      if (seen[y][x] != '#') continue;
      ++pieces;
      stack.push_back({x, y});
      // Marked when pushed, not when popped, so that no pixel gets onto the stack twice.
      seen[y][x] = 'x';
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        // Diagonal neighbours count as connected because a thin outline steps diagonally round its
        // curve. The pixel itself is among the nine but is already marked, so it is not pushed
        // again.
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx, ny = py + dy;
            if (nx >= 0 && ny >= 0 && nx < bitmap->Width() && ny < bitmap->Height() && seen[ny][nx] == '#') {
              seen[ny][nx] = 'x';
              stack.push_back({nx, ny});
            }
          }
        }
      }
    }
  }
  // Zero pieces cannot get this far, since pen pixels were found on all four sides above; a
  // failure here means that the outline is broken into several parts.
  if (pieces != 1) return std::to_string(pieces) + " pieces of outline";
  // The outermost rows and columns are left out so that each pixel looked at has four neighbours.
  // They belong to the margin, already known to be white.
  for (int y = 1; y + 1 < bitmap->Height(); ++y) {
    for (int x = 1; x + 1 < bitmap->Width(); ++x) {
      // Only the four direct neighbours count. Where the outline steps diagonally, a brush pixel
      // may touch the outside at a corner, and that is allowed.
      const bool besideOutside = picture[y - 1][x] == '.' || picture[y + 1][x] == '.' ||
                                 picture[y][x - 1] == '.' || picture[y][x + 1] == '.';
      if (picture[y][x] == 'r' && besideOutside)
        return "the brush leaks at " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  // Smaller ellipses may be all pen, so the middle is checked only when both sides exceed two pens
  // and one pixel: with a 1 x 1 pen that means from 4 x 4 upwards.
  if (picture[2 + size.height / 2][2 + size.width / 2] != 'r' && size.width > 2 * pen.width + 1 &&
      size.height > 2 * pen.height + 1) {
    return "no brush in the middle";
  }
  // An empty string means that every check passed.
  return "";
}

// The faults of all 40 x 40 x 3 = 4800 ellipses are collected and reported once, with their number
// and the first of them, instead of as thousands of separate failures.
TEST(Ellipses, AtEverySizeStayInsideTouchEverySideAndAreSymmetric) {
  std::vector<std::string> faults;
  for (int width = 1; width <= 40; ++width) {
    for (int height = 1; height <= 40; ++height) {
      // In the smallest sizes the pen is larger than the ellipse, and it must still not paint
      // outside the rectangle.
      for (const Size pen : {Size{1, 1}, Size{2, 2}, Size{3, 3}}) {
        const std::string fault = EllipseFault({width, height}, pen);
        if (!fault.empty()) {
          // The width alone names the pen, as all three pens are square.
          faults.push_back(std::to_string(width) + "x" + std::to_string(height) + " pen " +
                           std::to_string(pen.width) + ": " + fault);
        }
      }
    }
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first "
                              << (faults.empty() ? "" : faults.front());
}

TEST(Ellipses, ClippedOnesMatchTheirUnclippedPixels) {
  // The small bitmap stands for columns and rows 20 to 27 of the 48 x 48 one. Moved by 20, the
  // rectangles lie between 16 and 36, so none is clipped in the large bitmap.
  constexpr int kSmall = 8, kOffset = 20;
  // The rectangles cross the left and bottom edges, the top and right, all four, and the right and
  // bottom.
  for (const Rect rect : {Rect{-3, 2, 5, 9}, Rect{4, -4, 11, 3}, Rect{-2, -2, 12, 12}, Rect{6, 5, 16, 9}}) {
    for (const Size pen : {Size{1, 1}, Size{2, 2}, Size{3, 1}}) {
      auto large = Bitmap::Create(48, 48), small = Bitmap::Create(kSmall, kSmall);
      GraphicsContext inLarge(large), inSmall(small);
      // Both contexts need the same pen and brush, so that any difference in the pixels comes from
      // clipping alone.
      for (GraphicsContext* context : {&inLarge, &inSmall}) {
        context->SetPenSize(pen);
        context->SetBrushStyle(BrushStyle::kSolid);
        context->SetBrushColor(kBlue);
      }
      inSmall.DrawEllipse(rect);
      inLarge.DrawEllipse(
          {rect.left + kOffset, rect.top + kOffset, rect.right + kOffset, rect.bottom + kOffset});
      EXPECT_EQ(PixelsIn(*small, {0, 0, kSmall, kSmall}),
                PixelsIn(*large, {kOffset, kOffset, kOffset + kSmall, kOffset + kSmall}))
          << rect.left << "," << rect.top << " pen " << pen.width << "x" << pen.height;
    }
  }
}

// The expected figures match the nearest level the mode has: red has luminance 76, which gives 68
// among 16 greys 17 apart and 85 among four greys 85 apart. In kColor64K red 200 becomes level 25
// of 31, or 206, and green 100 level 25 of 63, or 101.
struct ModeCase {
  DisplayMode mode;
  Rgb colour;
  Rgb stored;
};

TEST(DisplayModes, ColoursAreStoredAsTheModeKeepsThem) {
  const ModeCase cases[] = {
      {DisplayMode::kGray2, {200, 200, 200}, {255, 255, 255}},
      {DisplayMode::kGray2, {127, 127, 127}, {0, 0, 0}},
      {DisplayMode::kGray2, {128, 128, 128}, {255, 255, 255}},
      {DisplayMode::kGray4, {100, 100, 100}, {85, 85, 85}},
      {DisplayMode::kGray4, {255, 0, 0}, {85, 85, 85}},  // luminance 76
      {DisplayMode::kGray16, {255, 0, 0}, {68, 68, 68}},
      {DisplayMode::kGray16, {0, 255, 0}, {153, 153, 153}},  // luminance 150
      {DisplayMode::kGray256, {255, 0, 0}, {76, 76, 76}},
      {DisplayMode::kGray256, {0, 0, 255}, {29, 29, 29}},
      {DisplayMode::kColor64K, {200, 100, 50}, {206, 101, 49}},
      {DisplayMode::kColor64K, {255, 255, 255}, {255, 255, 255}},
      {DisplayMode::kColor16M, {200, 100, 50}, {200, 100, 50}},
  };
  for (const ModeCase& c : cases) {
    const std::string what =
        std::to_string(static_cast<int>(c.mode)) + " colour " + std::to_string(c.colour.Packed());
    EXPECT_EQ(StoredColour(c.mode, c.colour), c.stored) << what;
    // Whatever draws the colour, with the layer's own pixels or through Cairo, stores the same.
    auto bitmap = Bitmap::Create(12, 4, c.mode);
    EXPECT_EQ(bitmap->Mode(), c.mode);
    // Read before anything is drawn, because the rectangle below covers this pixel.
    EXPECT_EQ(bitmap->PixelAt(11, 3), 0xFFFFFFu) << what << ": white when made";
    GraphicsContext context(bitmap);
    context.SetPenColor(c.colour);
    // The context gives back the colour as the mode stores it, not the one that was asked for.
    EXPECT_EQ(context.PenColor(), c.stored);
    context.SetBrushColor(c.colour);
    context.SetBrushStyle(BrushStyle::kSolid);
    // The three shapes lie side by side so that none covers another: the line in columns 0 to 3,
    // the ellipse in 4 to 7 and the rectangle in 8 to 11.
    context.MoveTo({0, 0});
    context.DrawLineTo({4, 0});
    context.DrawEllipse({4, 0, 8, 4});
    // Without the pen the rectangle is all brush, so the pixel read from it shows the fill colour.
    context.SetPenStyle(PenStyle::kNull);
    context.DrawRect({8, 0, 12, 4});
    EXPECT_EQ(bitmap->PixelAt(0, 0), c.stored.Packed()) << what << ": line";
    // A 4 x 4 ellipse leaves out its corners, so pixel (4, 0) stays white. The outline is read one
    // column further on, and the fill directly below that.
    EXPECT_EQ(bitmap->PixelAt(5, 0), c.stored.Packed()) << what << ": ellipse outline";
    EXPECT_EQ(bitmap->PixelAt(5, 1), c.stored.Packed()) << what << ": ellipse fill";
    EXPECT_EQ(bitmap->PixelAt(9, 2), c.stored.Packed()) << what << ": rectangle";
  }
}

TEST(DisplayModes, A64KBitmapSurvivesAPngRoundTrip) {
  auto bitmap = Bitmap::Create(3, 2, DisplayMode::kColor64K);
  GraphicsContext context(bitmap);
  context.SetPenColor({200, 100, 50});
  context.MoveTo({0, 1});
  // Sets (0, 1) and (1, 1) only; the end pixel stays white, so the saved picture holds both a
  // converted colour and the background.
  context.DrawLineTo({2, 1});
  // The process id in the name keeps test processes that run at the same time from using each
  // other's file.
  const auto file =
      std::filesystem::temp_directory_path() / ("trailmark-64k-" + std::to_string(getpid()) + ".png");
  bitmap->SavePng(file);
  auto loaded = Bitmap::LoadPng(file);
  std::filesystem::remove(file);
  // The loaded bitmap does not come back in the 64K mode, yet its pixels are equal, because
  // PixelAt already gave the reduced colours as full 8-bit values before saving.
  EXPECT_EQ(loaded->Mode(), DisplayMode::kColor16M);
  EXPECT_EQ(PixelsIn(*loaded, {0, 0, 3, 2}), PixelsIn(*bitmap, {0, 0, 3, 2}));
  EXPECT_EQ(loaded->PixelAt(1, 1), (Rgb{206, 101, 49}.Packed()));
}

TEST(Contexts, StartWithTheDocumentedStateAndKeepTheirBitmapAlive) {
  std::unique_ptr<GraphicsContext> context;
  {
    // The device and the caller's share of the bitmap end with this block, so the later drawing
    // shows that the context holds a share of its own.
    BitmapDevice device(Bitmap::Create(5, 4));
    EXPECT_EQ(device.SizeInPixels(), (Size{5, 4}));
    context = device.CreateContext();
  }
  // Code that draws without setting anything relies on these defaults: a black one-pixel outline
  // with no fill, starting from (0, 0).
  EXPECT_EQ(context->PenColor(), kBlack);
  EXPECT_EQ(context->PenSize(), (Size{1, 1}));
  EXPECT_EQ(context->PenStyleInUse(), PenStyle::kSolid);
  EXPECT_EQ(context->BrushColor(), kWhite);
  EXPECT_EQ(context->BrushStyleInUse(), BrushStyle::kNull);
  EXPECT_EQ(context->CurrentPosition(), (Point{0, 0}));
  EXPECT_EQ(context->FontInUse(), nullptr);
  // The device and its share are gone; the context's share still draws.
  context->DrawRect({0, 0, 5, 4});
  // The default pen has drawn the outline in black, while the null brush leaves the interior pixel
  // (2, 2) white.
  EXPECT_EQ(context->Target().PixelAt(0, 0), 0u);
  EXPECT_EQ(context->Target().PixelAt(2, 2), 0xFFFFFFu);
  context->SetPenSize({1000, 7});
  // Each side is limited on its own: the width of 1000 is cut to the maximum while the height of 7
  // stays as given.
  EXPECT_EQ(context->PenSize(), (Size{GraphicsContext::kMaxPenSide, 7}));
}

}  // namespace
}  // namespace trailmark::platform
