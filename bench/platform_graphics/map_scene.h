// The map scene of the drawing benchmarks, and its drawing with the graphics layer and with Cairo directly:
// the peers that bench_platform_graphics and bench_graph_drawing measure against.
//
// Track: 100,000 points on a 1024 x 768 target in two segments: lines with a 2 x 2 pen, a 4 x 4 ellipse at
// every point (black outline, white fill), and boxed time labels in 10-point Arial thinned as the map library
// thins them (a point gets no label while it lies within the last label's size plus 3 pixels of the last
// labelled point). Waypoints: 10,000 of them, each a boxed name label and a 16 x 16 symbol copied over it.
//
// The Cairo peers draw what a Cairo program would: the track as one stroked path, arcs filled and stroked,
// labels with cairo_show_text in the same face at the same size, symbols as a source surface painted into a
// rectangle. Both sides are non-antialiased; the label texts are made once beforehand, so only drawing is
// timed.
#pragma once

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/font.h"
#include "platform/graphics/graphics.h"

namespace trailmark::bench {

using platform::Bitmap;
using platform::BitmapDevice;
using platform::BrushStyle;
using platform::Font;
using platform::FontServer;
using platform::GraphicsContext;
using platform::PenStyle;
using platform::Point;
using platform::Rect;
using platform::Rgb;
using platform::Size;

inline constexpr int kWidth = 1024, kHeight = 768;
inline constexpr int kTrackPoints = 100000, kWaypoints = 10000;
inline constexpr Rgb kTextColour{0, 0, 128}, kBoxColour{255, 255, 192};
// 10-point labels: 200 twips.
inline constexpr int32_t kLabelTwips = 200;
// The first fix's time: 9:00:00; a fix every 3 seconds.
inline constexpr int32_t kFirstTime = 9 * 3600;
inline constexpr int32_t kSecondsPerFix = 3;

struct ScenePoint {
  Point at;
  bool newSegment;
  int32_t time;
  std::string label;
};

// A walk over the whole target at a walker's pace of a few pixels between fixes, turning back at the edges.
inline std::vector<ScenePoint> MakeTrack() {
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> turn(-0.35, 0.35);
  std::vector<ScenePoint> track;
  track.reserve(kTrackPoints);
  double x = kWidth / 2.0, y = kHeight / 2.0, heading = 0;
  for (int i = 0; i < kTrackPoints; ++i) {
    heading += turn(random);
    x += 3 * std::cos(heading);
    y += 3 * std::sin(heading);
    if (x < 5 || x > kWidth - 5 || y < 5 || y > kHeight - 5) {
      heading += 3.14159265358979;
      x = std::min(std::max(x, 5.0), kWidth - 5.0);
      y = std::min(std::max(y, 5.0), kHeight - 5.0);
    }
    const int seconds = kFirstTime + kSecondsPerFix * i;
    char label[16];
    std::snprintf(label, sizeof label, "%d:%02d:%02d", seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
    track.push_back({{static_cast<int32_t>(x), static_cast<int32_t>(y)},
                     i == 0 || i == kTrackPoints / 2,
                     seconds,
                     label});
  }
  return track;
}

struct SceneWaypoint {
  Point at;
  std::string name;
};

inline std::vector<SceneWaypoint> MakeWaypoints() {
  std::mt19937 random(1999);
  std::uniform_int_distribution<int> x(0, kWidth - 1), y(0, kHeight - 1);
  std::vector<SceneWaypoint> waypoints;
  for (int i = 0; i < kWaypoints; ++i)
    waypoints.push_back({{x(random), y(random)}, "WPT" + std::to_string(i)});
  return waypoints;
}

inline const std::vector<ScenePoint>& TheTrack() {
  static const std::vector<ScenePoint> track = MakeTrack();
  return track;
}

inline const std::vector<SceneWaypoint>& TheWaypoints() {
  static const std::vector<SceneWaypoint> waypoints = MakeWaypoints();
  return waypoints;
}

// A red circle in a white 16 x 16 square.
inline std::shared_ptr<Bitmap> Symbol() {
  auto symbol = Bitmap::Create(16, 16);
  GraphicsContext context(symbol);
  context.SetBrushStyle(BrushStyle::kSolid);
  context.SetBrushColor({200, 0, 0});
  context.DrawEllipse({0, 0, 16, 16});
  return symbol;
}

// The label thinning of the track's third pass.
struct Thinning {
  Point last{-1000, -1000};
  Size lastSize{0, 0};
  bool Skips(Point at) const {
    return std::abs(at.x - last.x) <= lastSize.width + 3 && std::abs(at.y - last.y) <= lastSize.height + 3;
  }
};

// A label's box and baseline for a text of `width` at anchor `at`, as the map library lays them out.
struct LabelLayout {
  Rect box;
  Point baseline;
};
inline LabelLayout Layout(Point at, int32_t width, int32_t height, int32_t descent) {
  const Point baseline{at.x - width / 2, at.y - descent};
  return {{baseline.x - 2, baseline.y - height - 1, baseline.x + width + 2, baseline.y + descent + 1},
          baseline};
}

// The passes to draw: all three, or one of them alone to see where the time goes.
enum Passes : int64_t { kLines = 1, kMarkers = 2, kLabels = 4, kAllPasses = 7 };

// The track through the graphics layer, as the map library draws it; the number of labels drawn.
inline int64_t DrawTrackThroughLayer(GraphicsContext& context, const BitmapDevice& device, int64_t passes) {
  const std::vector<ScenePoint>& track = TheTrack();
  if (passes & kLines) {
    context.SetPenColor(platform::kBlack);
    context.SetPenSize({2, 2});
    context.SetPenStyle(PenStyle::kSolid);
    for (const ScenePoint& point : track) {
      if (point.newSegment) {
        context.MoveTo(point.at);
      } else {
        context.DrawLineTo(point.at);
      }
    }
  }
  if (passes & kMarkers) {
    context.SetBrushColor(platform::kWhite);
    context.SetPenColor(platform::kBlack);
    context.SetPenSize({1, 1});
    for (const ScenePoint& point : track)
      context.DrawEllipse(Rect::At({point.at.x - 2, point.at.y - 2}, {4, 4}));
  }
  int64_t labels = 0;
  if ((passes & kLabels) == 0) return labels;
  std::shared_ptr<const Font> font = device.FindNearestFont({"Arial", kLabelTwips, false});
  context.SetBrushStyle(BrushStyle::kSolid);
  context.SetPenSize({1, 1});
  context.UseFont(font);
  Thinning thinning;
  for (const ScenePoint& point : track) {
    context.SetPenColor(kTextColour);
    context.SetBrushColor(kBoxColour);
    if (thinning.Skips(point.at)) continue;
    const int32_t width = font->TextWidthInPixels(point.label);
    const LabelLayout layout =
        Layout({point.at.x, point.at.y - 5}, width, font->HeightInPixels(), font->DescentInPixels());
    context.DrawRect(layout.box);
    context.DrawText(point.label, layout.baseline);
    thinning = {point.at, {width, font->HeightInPixels()}};
    ++labels;
  }
  context.DiscardFont();
  device.ReleaseFont(font);
  return labels;
}

// The waypoints through the graphics layer.
inline void DrawWaypointsThroughLayer(GraphicsContext& context, const BitmapDevice& device,
                                      const Bitmap& symbol) {
  std::shared_ptr<const Font> font = device.FindNearestFont({"Arial", kLabelTwips, false});
  context.SetBrushStyle(BrushStyle::kSolid);
  context.SetPenSize({1, 1});
  context.SetPenStyle(PenStyle::kSolid);
  context.UseFont(font);
  for (const SceneWaypoint& waypoint : TheWaypoints()) {
    context.SetPenColor(kTextColour);
    context.SetBrushColor(kBoxColour);
    const int32_t width = font->TextWidthInPixels(waypoint.name);
    const LabelLayout layout =
        Layout({waypoint.at.x, waypoint.at.y - 10}, width, font->HeightInPixels(), font->DescentInPixels());
    context.DrawRect(layout.box);
    context.DrawText(waypoint.name, layout.baseline);
    context.BitBlt({waypoint.at.x - 8, waypoint.at.y - 8}, symbol);
  }
  context.DiscardFont();
  device.ReleaseFont(font);
}

// Cairo on a 1024 x 768 RGB24 surface of its own, with Liberation Sans at the layer's size for 10 points,
// opened by Cairo itself.
class CairoCanvas {
 public:
  CairoCanvas()
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight)),
        cairo_(cairo_create(surface_)) {
    cairo_set_antialias(cairo_, CAIRO_ANTIALIAS_NONE);
    const std::shared_ptr<const Font> font = FontServer::System().FindNearest({"Arial", kLabelTwips, false});
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(font->File().c_str()));
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
    FcPatternDestroy(pattern);
    cairo_matrix_t size, identity;
    cairo_matrix_init_scale(&size, font->SizeInPixels(), font->SizeInPixels());
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    font_ = cairo_scaled_font_create(face, &size, &identity, options);
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(face);
    cairo_set_scaled_font(cairo_, font_);
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(font_, &extents);
    height_ = static_cast<int32_t>(extents.ascent);
    descent_ = static_cast<int32_t>(extents.descent);
  }
  ~CairoCanvas() {
    cairo_scaled_font_destroy(font_);
    cairo_destroy(cairo_);
    cairo_surface_destroy(surface_);
  }
  CairoCanvas(const CairoCanvas&) = delete;
  CairoCanvas& operator=(const CairoCanvas&) = delete;

  // The track's passes; the number of labels drawn.
  int64_t DrawTrack(int64_t passes) {
    const std::vector<ScenePoint>& track = TheTrack();
    int64_t labels = 0;
    if (passes & kLines) {
      SetColour(platform::kBlack);
      cairo_set_line_width(cairo_, 2);
      cairo_new_path(cairo_);
      for (const ScenePoint& point : track) {
        if (point.newSegment) {
          cairo_move_to(cairo_, point.at.x, point.at.y);
        } else {
          cairo_line_to(cairo_, point.at.x, point.at.y);
        }
      }
      cairo_stroke(cairo_);
    }
    cairo_set_line_width(cairo_, 1);
    for (const ScenePoint& point : track) {
      if ((passes & kMarkers) == 0) break;
      cairo_new_path(cairo_);
      cairo_arc(cairo_, point.at.x, point.at.y, 1.5, 0, 2 * 3.14159265358979);
      SetColour(platform::kWhite);
      cairo_fill_preserve(cairo_);
      SetColour(platform::kBlack);
      cairo_stroke(cairo_);
    }
    Thinning thinning;
    for (const ScenePoint& point : track) {
      if ((passes & kLabels) == 0) break;
      if (thinning.Skips(point.at)) continue;
      const int32_t width = TextWidth(point.label);
      Label(point.label, {point.at.x, point.at.y - 5}, width);
      thinning = {point.at, {width, height_}};
      ++labels;
    }
    cairo_surface_flush(surface_);
    return labels;
  }

  void DrawWaypoints(const Bitmap& symbol) {
    cairo_set_line_width(cairo_, 1);
    for (const SceneWaypoint& waypoint : TheWaypoints()) {
      Label(waypoint.name, {waypoint.at.x, waypoint.at.y - 10}, TextWidth(waypoint.name));
      cairo_set_source_surface(cairo_, symbol.Surface(), waypoint.at.x - 8, waypoint.at.y - 8);
      cairo_rectangle(cairo_, waypoint.at.x - 8, waypoint.at.y - 8, 16, 16);
      cairo_fill(cairo_);
    }
    cairo_surface_flush(surface_);
  }

 private:
  void SetColour(Rgb colour) {
    cairo_set_source_rgb(cairo_, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
  }
  int32_t TextWidth(const std::string& text) {
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(font_, text.c_str(), &extents);
    return static_cast<int32_t>(extents.x_advance);
  }
  void Label(const std::string& text, Point anchor, int32_t width) {
    const LabelLayout layout = Layout(anchor, width, height_, descent_);
    cairo_rectangle(cairo_, layout.box.left, layout.box.top, layout.box.Width(), layout.box.Height());
    SetColour(kBoxColour);
    cairo_fill(cairo_);
    cairo_rectangle(cairo_, layout.box.left + 0.5, layout.box.top + 0.5, layout.box.Width() - 1,
                    layout.box.Height() - 1);
    SetColour(kTextColour);
    cairo_stroke(cairo_);
    cairo_move_to(cairo_, layout.baseline.x, layout.baseline.y);
    cairo_show_text(cairo_, text.c_str());
  }

  cairo_surface_t* surface_;
  cairo_t* cairo_;
  cairo_scaled_font_t* font_ = nullptr;
  int32_t height_ = 0;
  int32_t descent_ = 0;
};

// The waypoints through the layer and with Cairo, which both benchmark programs register:
//   BENCHMARK(BM_WaypointsThroughLayer)->Unit(benchmark::kMillisecond);
inline void BM_WaypointsThroughLayer(benchmark::State& state) {
  BitmapDevice device(Bitmap::Create(kWidth, kHeight));
  const std::unique_ptr<GraphicsContext> context = device.CreateContext();
  const std::shared_ptr<Bitmap> symbol = Symbol();
  TheWaypoints();
  for (auto _ : state) DrawWaypointsThroughLayer(*context, device, *symbol);
  state.SetItemsProcessed(state.iterations() * kWaypoints);
}

inline void BM_WaypointsWithCairo(benchmark::State& state) {
  CairoCanvas canvas;
  const std::shared_ptr<Bitmap> symbol = Symbol();
  TheWaypoints();
  for (auto _ : state) canvas.DrawWaypoints(*symbol);
  state.SetItemsProcessed(state.iterations() * kWaypoints);
}

}  // namespace trailmark::bench
