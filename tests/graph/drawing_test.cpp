// The drawing procedures of graph.opx through the host, on real Cairo bitmaps shared by drawable id: copies
// of map pieces, symbol slots, waypoints with their labels and the track, checked pixel for pixel. Label
// pixels are compared with the same label drawn by the graphics layer at the place the font's metrics give.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/font.h"
#include "platform/graphics/graphics.h"
#include "tests/graph/graph_session.h"

namespace trailmark::graph {
namespace {

using platform::Bitmap;
using platform::BrushStyle;
using platform::GraphicsContext;
using platform::PenStyle;
using platform::Point;
using platform::Rect;
using platform::Rgb;
using testing::GraphSession;
using testing::LeaveCode;

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0};
constexpr int32_t kMap = 7;

// The rectangle holding every pixel of `bitmap` that is not `background` (empty when there is none).
Rect InkBounds(const Bitmap& bitmap, Rgb background = platform::kWhite, const Rect* within = nullptr) {
  const Rect area = within != nullptr ? *within : Rect{0, 0, bitmap.Width(), bitmap.Height()};
  Rect ink{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (bitmap.PixelAt(x, y) == background.Packed()) continue;
      ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1),
             std::max(ink.bottom, y + 1)};
    }
  }
  return ink.IsEmpty() ? Rect{} : ink;
}

int64_t CountOf(const Bitmap& bitmap, Rgb colour, const Rect& area) {
  int64_t count = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) count += bitmap.PixelAt(x, y) == colour.Packed();
  }
  return count;
}

// Where the first pixel of `area` differs between the two bitmaps, or "" when none does.
std::string FirstDifference(const Bitmap& actual, const Bitmap& expected, const Rect& area) {
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (actual.PixelAt(x, y) != expected.PixelAt(x, y)) {
        char text[96];
        std::snprintf(text, sizeof text, "(%d, %d): %06X instead of %06X", x, y, actual.PixelAt(x, y),
                      expected.PixelAt(x, y));
        return text;
      }
    }
  }
  return "";
}

std::shared_ptr<Bitmap> Filled(int width, int height, Rgb colour, DisplayMode mode = DisplayMode::kColor16M) {
  std::shared_ptr<Bitmap> bitmap = Bitmap::Create(width, height, mode);
  GraphicsContext context(bitmap);
  context.SetPenStyle(PenStyle::kNull);
  context.SetBrushStyle(BrushStyle::kSolid);
  context.SetBrushColor(colour);
  context.DrawRect({0, 0, width, height});
  return bitmap;
}

// A map label as the library lays it out from the font's metrics: the text's baseline starts half its width
// left of the anchor and the descent above it; the box holds ascent and descent, 2 pixels wider on each side
// and 1 pixel higher and lower.
struct LabelLayout {
  Rect box;
  Point baseline;
};
LabelLayout LayOut(const platform::Font& font, std::string_view text, Point anchor) {
  const int32_t width = font.TextWidthInPixels(text);
  const Point baseline{anchor.x - width / 2, anchor.y - font.DescentInPixels()};
  return {{baseline.x - 2, baseline.y - font.HeightInPixels() - 1, baseline.x + width + 2,
           baseline.y + font.DescentInPixels() + 1},
          baseline};
}

std::shared_ptr<const platform::Font> Arial(int32_t points, bool bold = false) {
  return platform::FontServer::System().FindNearest({"Arial", points * 20, bold});
}

// The label drawn with the graphics layer directly: the expected pixels.
void DrawExpectedLabel(const std::shared_ptr<Bitmap>& bitmap,
                       const std::shared_ptr<const platform::Font>& font, std::string_view text, Point anchor,
                       Rgb pen, Rgb brush) {
  GraphicsContext context(bitmap);
  context.SetPenColor(pen);
  context.SetBrushColor(brush);
  context.SetBrushStyle(BrushStyle::kSolid);
  context.UseFont(font);
  const LabelLayout layout = LayOut(*font, text, anchor);
  context.DrawRect(layout.box);
  context.DrawText(text, layout.baseline);
}

class GraphDrawing : public ::testing::Test {
 protected:
  // A new drawable of the program.
  int16_t Drawable(std::shared_ptr<Bitmap> bitmap) {
    return static_cast<int16_t>(host_.Bitmaps().Add(std::move(bitmap)));
  }
  std::shared_ptr<Bitmap> Get(int16_t id) { return host_.Bitmaps().Get(id); }
  // A white target of width x height, made the target; the view shows map `kMap` unscaled with its origin at
  // (originX, originY).
  std::shared_ptr<Bitmap> Target(int width, int height, int32_t originX = 0, int32_t originY = 0) {
    const int16_t id = Drawable(Bitmap::Create(width, height));
    SetTarget(id);
    graph_.SetView(kMap, 1, 1, originX, originY);
    return Get(id);
  }

  void SetTarget(int16_t id) {
    host_.Push(id);
    graph_.None("MapSetTarget");
  }
  void CopyBitmap(int32_t x, int32_t y, int32_t num, int32_t den, int16_t id, const Rect& source) {
    host_.Push(x)
        .Push(y)
        .Push(num)
        .Push(den)
        .Push(id)
        .Push(source.left)
        .Push(source.top)
        .Push(source.right)
        .Push(source.bottom);
    graph_.None("MapCopyBitmap");
  }
  void LoadSymbol(int16_t slot, int16_t id) {
    host_.Push(slot).Push(id);
    graph_.None("MapLoadSymbol");
  }
  void WaypointStyle(int16_t symbolMode, int16_t fontSize = 10, bool bold = false, Rgb text = kBlue,
                     Rgb box = kYellow, int16_t labelOverride = 0, int16_t labelMode = 0) {
    host_.Push(fontSize)
        .Push(static_cast<int16_t>(bold))
        .Push(symbolMode)
        .Push(labelOverride)
        .Push(labelMode);
    for (const Rgb colour : {text, box}) {
      host_.Push(int16_t{colour.red}).Push(int16_t{colour.green}).Push(int16_t{colour.blue});
    }
    graph_.None("MapWaypointStyle");
  }
  void TrackStyle(int16_t labelMode, int16_t labelFormat, int16_t fontSize = 10, bool bold = false,
                  Rgb text = kBlue, Rgb box = kYellow) {
    host_.Push(fontSize).Push(static_cast<int16_t>(bold)).Push(labelMode).Push(labelFormat);
    for (const Rgb colour : {text, box}) {
      host_.Push(int16_t{colour.red}).Push(int16_t{colour.green}).Push(int16_t{colour.blue});
    }
    graph_.None("MapTrackStyle");
  }
  void DrawWaypoint(std::string_view name) {
    host_.Push(name);
    graph_.None("MapDrawWaypoint");
  }
  void DrawWaypoints() { graph_.None("MapDrawWaypoints"); }
  void DrawTrack() { graph_.None("MapDrawTrack"); }

  // A waypoint with its pixel (x, y) on the current map; every waypoint added before has one.
  void Waypoint(std::string_view name, int16_t symbol, int16_t labelMode, int32_t x, int32_t y,
                std::string_view comment = "") {
    ASSERT_TRUE(graph_.AddWaypoint(name, comment, 50.0, 14.0, symbol, labelMode)) << name;
    graph_.RewindWaypoints(2);
    ASSERT_TRUE(graph_.NextWaypointName()) << name;
    graph_.SetWaypointPixel(x, y);
  }
  // A track point with its pixel (x, y) on the current map.
  void TrackPoint(int32_t x, int32_t y, bool newSegment = false, int32_t time = 0, double value = 0.0) {
    graph_.AddTrackPoint(50.0, 14.0, time, newSegment ? -1 : 0);
    graph_.RewindTrack(2);
    ASSERT_TRUE(graph_.NextTrackPoint());
    graph_.SetTrackPointPixel(x, y);
    host_.Push(value);
    graph_.None("MapSetTrackPointValue");
  }

  GraphSession graph_;
  host::HostSession& host_ = graph_.Host();
};

TEST_F(GraphDrawing, WithoutATargetOrAZoomDenominatorNothingIsDrawn) {
  const int16_t source = Drawable(Filled(8, 8, kRed));
  const int16_t symbol = Drawable(Filled(4, 4, kRed));
  graph_.SetView(kMap);
  LoadSymbol(1, symbol);
  WaypointStyle(2);
  TrackStyle(3, 1);
  Waypoint("A", 0, 0, 10, 10);
  TrackPoint(5, 5, true);
  TrackPoint(20, 20);
  // No target yet: every drawing procedure returns and draws nothing.
  CopyBitmap(0, 0, 1, 1, source, {0, 0, 8, 8});
  DrawWaypoint("A");
  DrawWaypoints();
  DrawTrack();
  // An unknown source is an error even so: the bitmap is looked up first.
  EXPECT_EQ(LeaveCode([&] {
              CopyBitmap(0, 0, 1, 1, 99, {0, 0, 8, 8});
            }),
            host::BitmapRegistry::kNoSuchDrawable);

  // A target, but a zoom denominator of 0, as before any MapSetView.
  const int16_t id = Drawable(Bitmap::Create(40, 40));
  SetTarget(id);
  for (const int32_t num : {0, 1}) {
    graph_.SetView(kMap, num, 0);
    DrawWaypoint("A");
    DrawWaypoints();
    DrawTrack();
    CopyBitmap(0, 0, 3, 0, source, {0, 0, 8, 8});
  }
  EXPECT_TRUE(InkBounds(*Get(id)).IsEmpty());

  // Released: the bitmap is the program's again and nothing reaches it.
  graph_.SetView(kMap);
  graph_.None("MapReleaseTarget");
  DrawWaypoints();
  DrawTrack();
  CopyBitmap(0, 0, 1, 1, source, {0, 0, 8, 8});
  EXPECT_TRUE(InkBounds(*Get(id)).IsEmpty());
}

TEST_F(GraphDrawing, MapPiecesAreCopiedUnscaledOrScaledIntoTheirRectangle) {
  const struct {
    const char* what;
    Point at;
    int32_t num, den;
    Rect source;
    Rect expected;
  } cases[] = {
      {"unscaled", {5, 5}, 1, 1, {0, 0, 10, 10}, {5, 5, 15, 15}},
      {"3/2", {5, 5}, 3, 2, {0, 0, 10, 10}, {5, 5, 20, 20}},
      {"2/2 is scaled to the same size", {5, 5}, 2, 2, {0, 0, 10, 10}, {5, 5, 15, 15}},
      {"1/2", {5, 5}, 1, 2, {0, 0, 10, 10}, {5, 5, 10, 10}},
      {"the size truncates", {0, 0}, 1, 3, {0, 0, 10, 10}, {0, 0, 3, 3}},
      {"a negative zoom is an empty rectangle", {20, 20}, -1, 1, {0, 0, 10, 10}, {}},
      {"a denominator of 0 draws nothing", {5, 5}, 1, 0, {0, 0, 10, 10}, {}},
      {"the product wraps in 32 bits: 429496730 x 10 is 4",
       {5, 5},
       429496730,
       1,
       {0, 0, 10, 10},
       {5, 5, 9, 9}},
      {"only 1/1 is unscaled: 10 x 2^30 wraps to -2^31", {5, 5}, 1 << 30, 1 << 30, {0, 0, 10, 10}, {}},
      {"only the source's own pixels", {0, 0}, 1, 1, {5, 5, 15, 15}, {0, 0, 5, 5}},
      {"clipped at the target", {35, -5}, 2, 1, {0, 0, 10, 10}, {35, 0, 40, 15}},
  };
  const int16_t source = Drawable(Filled(10, 10, kRed));
  for (const auto& c : cases) {
    const std::shared_ptr<Bitmap> target = Target(40, 40);
    CopyBitmap(c.at.x, c.at.y, c.num, c.den, source, c.source);
    EXPECT_EQ(InkBounds(*target), c.expected) << c.what;
    EXPECT_EQ(CountOf(*target, kRed, c.expected), c.expected.Width() * c.expected.Height()) << c.what;
  }
}

TEST_F(GraphDrawing, AClosedOrUnknownBitmapIsAnOplErrorAndAFailedTargetKeepsTheLastOne) {
  const std::shared_ptr<Bitmap> target = Target(20, 20);
  const int16_t closed = Drawable(Filled(4, 4, kRed));
  host_.Bitmaps().Remove(closed);
  for (const int16_t id : {closed, int16_t{0}, int16_t{-1}, int16_t{999}}) {
    EXPECT_EQ(LeaveCode([&] { SetTarget(id); }), host::BitmapRegistry::kNoSuchDrawable) << id;
    EXPECT_EQ(LeaveCode([&] { LoadSymbol(1, id); }), host::BitmapRegistry::kNoSuchDrawable) << id;
    EXPECT_EQ(LeaveCode([&] { LoadSymbol(0, id); }), host::BitmapRegistry::kNoSuchDrawable) << id;
    EXPECT_EQ(LeaveCode([&] {
                CopyBitmap(0, 0, 1, 1, id, {0, 0, 4, 4});
              }),
              host::BitmapRegistry::kNoSuchDrawable)
        << id;
  }
  // Still the first target, and no symbol was loaded.
  WaypointStyle(2);
  Waypoint("A", 0, 1, 10, 10);
  DrawWaypoints();
  EXPECT_TRUE(InkBounds(*target).IsEmpty());
  CopyBitmap(0, 0, 1, 1, Drawable(Filled(4, 4, kGreen)), {0, 0, 4, 4});
  EXPECT_EQ(InkBounds(*target), (Rect{0, 0, 4, 4}));
}

// Symbol mode 1 draws slot 0's symbol for every waypoint, 2 the waypoint's own slot (slot 0 for a number
// outside 0 to 63), 3 that slot's doubled copy; any other mode, or an empty slot, draws neither symbol nor
// label.
TEST_F(GraphDrawing, SymbolModesPickTheSymbolOrNothing) {
  const int16_t red = Drawable(Filled(4, 4, kRed)), green = Drawable(Filled(6, 2, kGreen));
  LoadSymbol(1, red);    // slot 0
  LoadSymbol(6, green);  // slot 5
  const struct {
    int16_t symbolMode, symbol, labelMode;
    Rgb colour;
    Rect expected;  // around the waypoint at (30, 20)
  } cases[] = {
      {0, 5, 0, kRed, {}},
      {1, 5, 1, kRed, {28, 18, 32, 22}},
      {2, 5, 1, kGreen, {27, 19, 33, 21}},
      {2, 0, 1, kRed, {28, 18, 32, 22}},
      {2, 70, 1, kRed, {28, 18, 32, 22}},
      {2, 64, 1, kRed, {28, 18, 32, 22}},
      {2, -1, 1, kRed, {28, 18, 32, 22}},
      {3, 5, 1, kGreen, {24, 18, 36, 22}},
      {3, 70, 1, kRed, {26, 16, 34, 24}},
      {2, 9, 0, kRed, {}},
      {4, 5, 0, kRed, {}},
      {-1, 5, 0, kRed, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string what = "mode " + std::to_string(c.symbolMode) + ", symbol " + std::to_string(c.symbol);
    const std::shared_ptr<Bitmap> target = Target(60, 40);
    const std::string name = "W" + std::to_string(n++);
    Waypoint(name, c.symbol, c.labelMode, 30, 20);
    WaypointStyle(c.symbolMode);
    DrawWaypoint(name);
    EXPECT_EQ(InkBounds(*target), c.expected) << what;
    EXPECT_EQ(CountOf(*target, c.colour, c.expected), c.expected.Width() * c.expected.Height()) << what;
    graph_.DeleteWaypoint(name);
  }
}

// A slot keeps the first symbol loaded into it, and its own share of it: closing the program's bitmap does
// not take it from the slot. Slot numbers outside 1 to 64 change nothing; MapFreeSymbols empties every slot.
TEST_F(GraphDrawing, SlotsKeepTheirFirstSymbolAndTheirOwnShareOfIt) {
  const std::shared_ptr<Bitmap> target = Target(40, 40);
  const std::size_t targetBytes = host_.Bitmaps().BytesInUse();
  const int16_t red = Drawable(Filled(4, 4, kRed)), green = Drawable(Filled(4, 4, kGreen));
  LoadSymbol(64, red);
  // The symbol and its 8 x 8 doubled copy count against the program's bitmap memory.
  EXPECT_EQ(host_.Bitmaps().BytesInUse(), targetBytes + (16 + 64) * 4 + 16 * 4);
  host_.Bitmaps().Remove(red);
  host_.Bitmaps().Remove(green);
  EXPECT_EQ(host_.Bitmaps().BytesInUse(), targetBytes + (16 + 64) * 4);
  const int16_t blue = Drawable(Filled(4, 4, kBlue));
  for (const int16_t slot : {int16_t{64}, int16_t{0}, int16_t{65}, int16_t{-1}, int16_t{32767}})
    LoadSymbol(slot, blue);

  WaypointStyle(2);
  Waypoint("A", 63, 1, 10, 10);
  Waypoint("B", 62, 1, 30, 30);  // slot 63: empty
  DrawWaypoints();
  EXPECT_EQ(InkBounds(*target), (Rect{8, 8, 12, 12}));
  EXPECT_EQ(CountOf(*target, kRed, {8, 8, 12, 12}), 16);
  WaypointStyle(3);
  DrawWaypoints();
  EXPECT_EQ(CountOf(*target, kRed, {6, 6, 14, 14}), 64);

  graph_.None("MapFreeSymbols");
  EXPECT_EQ(host_.Bitmaps().BytesInUse(), targetBytes + 16 * 4);  // only the blue drawable left
  const std::shared_ptr<Bitmap> after = Target(40, 40);
  for (const int16_t mode : {int16_t{1}, int16_t{2}, int16_t{3}}) {
    WaypointStyle(mode);
    DrawWaypoints();
  }
  EXPECT_TRUE(InkBounds(*after).IsEmpty());
}

// A point is visible while -100 <= x < W + 100 and -50 <= y < H + 50 on a W x H target; a waypoint outside is
// not drawn at all, though its symbol would reach into the target.
TEST_F(GraphDrawing, VisibilityEndsAHundredPixelsLeftAndRightAndFiftyAboveAndBelow) {
  constexpr int kW = 200, kH = 100;
  const int16_t wide = Drawable(Filled(250, 4, kRed)), tall = Drawable(Filled(4, 120, kRed));
  LoadSymbol(1, wide);  // symbol 0
  LoadSymbol(2, tall);  // symbol 1
  const struct {
    int32_t x, y;
    int16_t symbol;
    bool drawn;
  } cases[] = {
      {kW + 99, 10, 0, true}, {kW + 100, 10, 0, false}, {-100, 10, 0, true},    {-101, 10, 0, false},
      {10, -50, 1, true},     {10, -51, 1, false},      {10, kH + 49, 1, true}, {10, kH + 50, 1, false},
  };
  WaypointStyle(2);
  int n = 0;
  for (const auto& c : cases) {
    const std::shared_ptr<Bitmap> target = Target(kW, kH);
    const std::string name = "V" + std::to_string(n++);
    Waypoint(name, c.symbol, 1, c.x, c.y);
    DrawWaypoint(name);
    EXPECT_EQ(!InkBounds(*target).IsEmpty(), c.drawn) << c.x << ", " << c.y;
    graph_.DeleteWaypoint(name);
  }
}

// The view: target = origin + pixel x num / den, each in 32-bit two's complement with a truncating division.
TEST_F(GraphDrawing, ViewProductsWrapAndDivisionsTruncate) {
  const int16_t symbol = Drawable(Filled(20, 2, kRed));
  LoadSymbol(1, symbol);
  WaypointStyle(2);
  const struct {
    int32_t pixel, num, den, origin;
    int32_t expected;  // the waypoint's target x
  } cases[] = {
      {3, 1, 2, 50, 51},
      {-3, 1, 2, 50, 49},                // toward zero, not -2
      {65536, 65536, 1, 40, 40},         // 2^32 wraps to 0
      {INT32_MIN, 1, -1, 40, 40},        // the quotient that does not fit is 0
      {INT32_MAX, 1, 1, INT32_MAX, -2},  // the sum wraps
      {1431655766, 3, 1, 0, 2},          // 4294967298 wraps to 2
      {-1431655765, 3, 1, 60, 61},       // -4294967295 wraps to 1
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::shared_ptr<Bitmap> target = Target(100, 10);
    graph_.SetView(kMap, c.num, c.den, c.origin, 5);
    const std::string name = "Z" + std::to_string(n++);
    Waypoint(name, 0, 1, c.pixel, 0);
    DrawWaypoint(name);
    const int32_t expected = c.expected;
    const Rect ink = InkBounds(*target);
    if (expected >= -100 && expected < 200) {
      EXPECT_EQ(ink, (Rect{std::max(expected - 10, 0), 4, std::min(expected + 10, 100), 6})) << c.pixel;
    } else {
      EXPECT_TRUE(ink.IsEmpty()) << c.pixel;
    }
    graph_.DeleteWaypoint(name);
  }
}

// The label box from the font's metrics: above the symbol, centred on the waypoint, outlined and its text in
// the text colour, filled with the box colour; selected waypoints swap the two. The symbol goes on top.
TEST_F(GraphDrawing, WaypointLabelsAreBoxedFromTheFontMetricsAndSelectionSwapsTheirColours) {
  const int16_t symbol = Drawable(Filled(16, 16, kRed));
  LoadSymbol(1, symbol);
  const struct {
    int16_t fontSize;
    bool bold;
    int16_t labelMode;
    bool selected;
    const char* name;
    const char* comment;
    const char* shown;
  } cases[] = {
      {10, false, 0, false, "Waypoint 12", "by the river", "Waypoint 12"},
      {10, false, 2, false, "Waypoint 12", "by the river", "by the river"},
      {8, true, 0, false, "Most", "bridge", "Most"},
      {12, false, 0, true, "Kaple", "chapel", "Kaple"},
      {6, true, 2, true, "Kaple", "wayside chapel", "wayside chapel"},
      {10, false, 0, false, "W", "", "W"},
      {10, false, 2, false, "Empty", "", ""},
  };
  for (const auto& c : cases) {
    const std::shared_ptr<Bitmap> target = Target(160, 80);
    graph_.None("MapClearWaypoints");  // no waypoints
    Waypoint(c.name, 0, c.labelMode, 80, 60, c.comment);
    if (c.selected) {
      graph_.RewindWaypoints(0);
      graph_.NextWaypointName();
      graph_.SelectWaypoint(1);
    }
    WaypointStyle(2, c.fontSize, c.bold, kBlue, kGreen);
    DrawWaypoints();

    const std::shared_ptr<Bitmap> expected = Bitmap::Create(160, 80);
    const auto font = Arial(c.fontSize, c.bold);
    const Rgb pen = c.selected ? kGreen : kBlue, brush = c.selected ? kBlue : kGreen;
    // The anchor: the waypoint raised by half the symbol's height and 2 pixels.
    DrawExpectedLabel(expected, font, c.shown, {80, 60 - 8 - 2}, pen, brush);
    GraphicsContext(expected).BitBlt({72, 52}, *Get(symbol));
    EXPECT_EQ(FirstDifference(*target, *expected, {0, 0, 160, 80}), "") << c.shown;

    // The box itself, independently of the drawing: where the metrics put it, outlined in the pen colour.
    const LabelLayout layout = LayOut(*font, c.shown, {80, 50});
    const Rect above{0, 0, 160, 52};
    EXPECT_EQ(InkBounds(*target, platform::kWhite, &above), layout.box) << c.shown;
    EXPECT_EQ(target->PixelAt(layout.box.left, layout.box.top), pen.Packed()) << c.shown;
    EXPECT_EQ(target->PixelAt(layout.box.right - 1, layout.box.bottom - 1), pen.Packed()) << c.shown;
    EXPECT_EQ(target->PixelAt(layout.box.left + 1, layout.baseline.y - 1), brush.Packed()) << c.shown;
  }
}

// The label override: every waypoint labelled with the style's label mode instead of its own.
TEST_F(GraphDrawing, TheLabelOverrideReplacesEachWaypointsLabelMode) {
  const int16_t symbol = Drawable(Filled(4, 4, kRed));
  LoadSymbol(1, symbol);
  const auto font = Arial(10);
  const struct {
    int16_t labelOverride, labelMode;
    const char* shown;  // null: no label
  } cases[] = {{0, 2, "name"}, {1, 2, "comment"}, {1, 1, nullptr}, {1, 0, "name"}, {5, 2, "comment"}};
  for (const auto& c : cases) {
    const std::shared_ptr<Bitmap> target = Target(100, 40);
    graph_.None("MapClearWaypoints");
    Waypoint("name", 0, 0, 50, 30, "comment");
    WaypointStyle(2, 10, false, kBlue, kGreen, c.labelOverride, c.labelMode);
    DrawWaypoints();
    const Rect above{0, 0, 100, 28};
    const Rect expected = c.shown == nullptr ? Rect{} : LayOut(*font, c.shown, {50, 26}).box;
    EXPECT_EQ(InkBounds(*target, platform::kWhite, &above), expected)
        << c.labelOverride << " " << c.labelMode;
  }
}

// The track's lines (2 x 2 pen, a new segment moves) and markers (4 x 4, black outline, white brush); the
// markers' brush style is the context's: hollow on a fresh target, filled once labels have made it solid.
TEST_F(GraphDrawing, TrackLinesMoveAtNewSegmentsAndMarkersKeepTheContextsBrushStyle) {
  const std::shared_ptr<Bitmap> target = Target(100, 60);
  TrackPoint(10, 10, true);
  TrackPoint(30, 10);
  TrackPoint(30, 30);
  TrackPoint(60, 30, true);
  TrackPoint(80, 30);
  TrackStyle(1, 1);  // no labels
  DrawTrack();

  const std::shared_ptr<Bitmap> expected = Bitmap::Create(100, 60);
  {
    GraphicsContext context(expected);
    context.SetPenSize({2, 2});
    context.MoveTo({10, 10});
    context.DrawLineTo({30, 10});
    context.DrawLineTo({30, 30});
    context.MoveTo({60, 30});
    context.DrawLineTo({80, 30});
    context.SetPenSize({1, 1});
    for (const Point at : {Point{10, 10}, Point{30, 10}, Point{30, 30}, Point{60, 30}, Point{80, 30}}) {
      context.DrawEllipse(Rect::At({at.x - 2, at.y - 2}, {4, 4}));
    }
  }
  EXPECT_EQ(FirstDifference(*target, *expected, {0, 0, 100, 60}), "");
  // Hollow: the inside of the marker at the corner keeps the line's pixels above and the white below.
  EXPECT_EQ(target->PixelAt(29, 29), platform::kBlack.Packed());
  EXPECT_EQ(target->PixelAt(29, 30), platform::kWhite.Packed());
  EXPECT_EQ(target->PixelAt(45, 30), platform::kWhite.Packed());  // no line between the segments

  // Labels make the brush solid, after the markers: they are filled white from the next drawing on.
  TrackStyle(3, 1);
  DrawTrack();
  EXPECT_EQ(target->PixelAt(29, 29), platform::kBlack.Packed());
  DrawTrack();
  for (const Point inner : {Point{29, 29}, Point{30, 29}, Point{29, 30}, Point{30, 30}}) {
    EXPECT_EQ(target->PixelAt(inner.x, inner.y), platform::kWhite.Packed()) << inner.x << ", " << inner.y;
  }
  EXPECT_EQ(target->PixelAt(28, 29), platform::kBlack.Packed());
}

// Label mode 2 thins the labels: a point within the last label's width + 3 and height + 3 of the last
// labelled point gets none. Label mode 1 draws none; any other mode labels every visible point.
TEST_F(GraphDrawing, TrackLabelsAreThinnedInLabelMode2) {
  const auto font = Arial(10);
  const int32_t height = font->HeightInPixels();
  const int32_t width = font->TextWidthInPixels("9:05:03");
  const struct {
    int16_t labelMode;
    Point second;  // the first point is at (100, 60)
    bool secondLabelled;
  } cases[] = {
      {2, {103, 60}, false},
      {2, {100 + width + 3, 60 + height + 3}, false},
      {2, {100 + width + 4, 60}, true},
      {2, {100, 60 + height + 4}, true},
      {2, {100 - width - 4, 60}, true},
      {3, {103, 60}, true},
      {0, {103, 60}, true},
  };
  for (const auto& c : cases) {
    const std::shared_ptr<Bitmap> target = Target(240, 120);
    graph_.None("MapClearTrack");  // no track points
    TrackPoint(100, 60, true, 32703);
    TrackPoint(c.second.x, c.second.y, true, 32703);
    TrackStyle(c.labelMode, 1);
    DrawTrack();
    const Rect box = LayOut(*font, "9:05:03", {c.second.x, c.second.y - 5}).box;
    const Rect first = LayOut(*font, "9:05:03", {100, 55}).box;
    // A corner of the second box that the first box and the markers do not cover.
    const Point corner{c.second.x >= 100 ? box.right - 1 : box.left,
                       c.second.y >= 60 ? box.bottom - 1 : box.top};
    const bool inFirst =
        corner.x >= first.left && corner.x < first.right && corner.y >= first.top && corner.y < first.bottom;
    ASSERT_FALSE(inFirst) << c.second.x << ", " << c.second.y;
    EXPECT_EQ(target->PixelAt(corner.x, corner.y) == kBlue.Packed(), c.secondLabelled)
        << "label mode " << c.labelMode << ", second point at " << c.second.x << ", " << c.second.y;
  }
  // Label mode 1: no label at all.
  const std::shared_ptr<Bitmap> target = Target(240, 120);
  TrackStyle(1, 1);
  DrawTrack();
  EXPECT_EQ(CountOf(*target, kBlue, {0, 0, 240, 120}), 0);
  EXPECT_EQ(CountOf(*target, kYellow, {0, 0, 240, 120}), 0);
}

// Each label format's text, drawn boxed 5 pixels above its point.
TEST_F(GraphDrawing, TrackLabelTextsOfEveryFormat) {
  const struct {
    int16_t format;
    int32_t time;
    double value;
    const char* text;
  } cases[] = {
      {1, 32703, 0, "9:05:03"},
      {1, 978307200 + 13 * 3600 + 7 * 60 + 9, 0, "13:07:09"},
      {1, -1, 0, "23:59:59"},
      {2, 32703, 0, "9:05"},
      {2, 0, 0, "0:00"},
      {3, 32703, 0, "5:03"},
      {3, 3599, 0, "59:59"},
      {6, 0, 1234.0, "1.23"},
      {6, 0, -2500.0, "-2.50"},
      {6, 0, 123456789.0, "123456.79"},
      {6, 0, 1234567890.0, "1234567.8"},  // at most 9 characters
      {0, 32703, 1234.0, ""},
      {4, 32703, 1234.0, ""},
  };
  for (const auto& c : cases) {
    const std::shared_ptr<Bitmap> target = Target(120, 40);
    graph_.None("MapClearTrack");
    TrackPoint(60, 32, true, c.time, c.value);
    TrackStyle(3, c.format, 8, true, kBlue, kYellow);
    DrawTrack();
    const std::shared_ptr<Bitmap> expected = Bitmap::Create(120, 40);
    DrawExpectedLabel(expected, Arial(8, true), c.text, {60, 27}, kBlue, kYellow);
    // Above the marker (rows 30 and below).
    EXPECT_EQ(FirstDifference(*target, *expected, {0, 0, 120, 30}), "") << c.text;
  }
}

// The extension object gives back its target's and its slots' shares of the program's bitmaps when it goes.
TEST_F(GraphDrawing, DestroyingTheObjectReleasesTheTargetAndTheSlots) {
  const std::shared_ptr<Bitmap> target = Target(20, 20);
  const int16_t symbolId = Drawable(Filled(4, 4, kRed));
  const std::shared_ptr<Bitmap> symbol = Get(symbolId);
  LoadSymbol(1, symbolId);
  host_.Bitmaps().Remove(symbolId);
  EXPECT_GT(target.use_count(), 2);
  EXPECT_GT(symbol.use_count(), 1);
  host_.Loader().Load("graph").DestroyExtension();
  EXPECT_EQ(symbol.use_count(), 1);
  EXPECT_EQ(target.use_count(), 2);  // this test's and the drawable's
  // A new object starts without a target.
  graph_.SetView(kMap);
  TrackPoint(5, 5, true);
  TrackPoint(15, 15);
  DrawTrack();
  EXPECT_TRUE(InkBounds(*target).IsEmpty());
}

}  // namespace
}  // namespace trailmark::graph
