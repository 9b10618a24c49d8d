// Map drawing through the graphics layer against the same drawing with Cairo directly, in one run. Run:
//   build/bin/bench_platform_graphics --benchmark_min_warmup_time=0.5 --benchmark_repetitions=5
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

#include "platform/bitmap.h"
#include "platform/font.h"
#include "platform/graphics.h"

namespace {

using namespace trailmark::platform;

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kTrackPoints = 100000, kWaypoints = 10000;
constexpr Rgb kTextColour{0, 0, 128}, kBoxColour{255, 255, 192};

struct TrackPoint {
  Point at;
  bool newSegment;
  std::string label;
};

// A walk over the whole target at a walker's pace of a few pixels between fixes, turning back at the edges.
std::vector<TrackPoint> Track() {
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> turn(-0.35, 0.35);
  std::vector<TrackPoint> track;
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
    const int seconds = 9 * 3600 + 3 * i;
    char label[16];
    std::snprintf(label, sizeof label, "%d:%02d:%02d", seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
    track.push_back(
        {{static_cast<int32_t>(x), static_cast<int32_t>(y)}, i == 0 || i == kTrackPoints / 2, label});
  }
  return track;
}

struct Waypoint {
  Point at;
  std::string name;
};

std::vector<Waypoint> Waypoints() {
  std::mt19937 random(1999);
  std::uniform_int_distribution<int> x(0, kWidth - 1), y(0, kHeight - 1);
  std::vector<Waypoint> waypoints;
  for (int i = 0; i < kWaypoints; ++i)
    waypoints.push_back({{x(random), y(random)}, "WPT" + std::to_string(i)});
  return waypoints;
}

const std::vector<TrackPoint>& TheTrack() {
  static const std::vector<TrackPoint> track = Track();
  return track;
}

const std::vector<Waypoint>& TheWaypoints() {
  static const std::vector<Waypoint> waypoints = Waypoints();
  return waypoints;
}

std::shared_ptr<Bitmap> Symbol() {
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
LabelLayout Layout(Point at, int32_t width, int32_t height, int32_t descent) {
  const Point baseline{at.x - width / 2, at.y - descent};
  return {{baseline.x - 2, baseline.y - height - 1, baseline.x + width + 2, baseline.y + descent + 1},
          baseline};
}

// The passes to draw: all three, or one of them alone to see where the time goes.
enum Passes : int64_t { kLines = 1, kMarkers = 2, kLabels = 4, kAllPasses = 7 };

int64_t DrawTrackThroughLayer(GraphicsContext& context, const BitmapDevice& device, int64_t passes) {
  const std::vector<TrackPoint>& track = TheTrack();
  if (passes & kLines) {
    context.SetPenColor(kBlack);
    context.SetPenSize({2, 2});
    context.SetPenStyle(PenStyle::kSolid);
    for (const TrackPoint& point : track) {
      if (point.newSegment) {
        context.MoveTo(point.at);
      } else {
        context.DrawLineTo(point.at);
      }
    }
  }
  if (passes & kMarkers) {
    context.SetBrushColor(kWhite);
    context.SetPenColor(kBlack);
    context.SetPenSize({1, 1});
    for (const TrackPoint& point : track)
      context.DrawEllipse(Rect::At({point.at.x - 2, point.at.y - 2}, {4, 4}));
  }
  int64_t labels = 0;
  if ((passes & kLabels) == 0) return labels;
  std::shared_ptr<const Font> font = device.FindNearestFont({"Arial", 200, false});
  context.SetBrushStyle(BrushStyle::kSolid);
  context.SetPenSize({1, 1});
  context.UseFont(font);
  Thinning thinning;
  for (const TrackPoint& point : track) {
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

void BM_TrackThroughLayer(benchmark::State& state) {
  BitmapDevice device(Bitmap::Create(kWidth, kHeight));
  const std::unique_ptr<GraphicsContext> context = device.CreateContext();
  TheTrack();
  int64_t labels = 0;
  for (auto _ : state) labels = DrawTrackThroughLayer(*context, device, state.range(0));
  state.SetItemsProcessed(state.iterations() * kTrackPoints);
  state.counters["labels"] = static_cast<double>(labels);
}
BENCHMARK(BM_TrackThroughLayer)
    ->Arg(kAllPasses)
    ->Arg(kLines)
    ->Arg(kMarkers)
    ->Arg(kLabels)
    ->Unit(benchmark::kMillisecond);

// Liberation Sans at the layer's size for 10 points, opened by Cairo itself.
cairo_scaled_font_t* CairoLabelFont() {
  const std::shared_ptr<const Font> font = FontServer::System().FindNearest({"Arial", 200, false});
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
  cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &size, &identity, options);
  cairo_font_options_destroy(options);
  cairo_font_face_destroy(face);
  return scaled;
}

void SetColour(cairo_t* cairo, Rgb colour) {
  cairo_set_source_rgb(cairo, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
}

void BM_TrackWithCairo(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cairo = cairo_create(surface);
  cairo_set_antialias(cairo, CAIRO_ANTIALIAS_NONE);
  cairo_scaled_font_t* font = CairoLabelFont();
  cairo_set_scaled_font(cairo, font);
  cairo_font_extents_t fontExtents;
  cairo_scaled_font_extents(font, &fontExtents);
  const auto height = static_cast<int32_t>(fontExtents.ascent),
             descent = static_cast<int32_t>(fontExtents.descent);
  const std::vector<TrackPoint>& track = TheTrack();
  const int64_t passes = state.range(0);
  int64_t labels = 0;
  for (auto _ : state) {
    labels = 0;
    if (passes & kLines) {
      SetColour(cairo, kBlack);
      cairo_set_line_width(cairo, 2);
      cairo_new_path(cairo);
      for (const TrackPoint& point : track) {
        if (point.newSegment) {
          cairo_move_to(cairo, point.at.x, point.at.y);
        } else {
          cairo_line_to(cairo, point.at.x, point.at.y);
        }
      }
      cairo_stroke(cairo);
    }
    cairo_set_line_width(cairo, 1);
    for (const TrackPoint& point : track) {
      if ((passes & kMarkers) == 0) break;
      cairo_new_path(cairo);
      cairo_arc(cairo, point.at.x, point.at.y, 1.5, 0, 2 * 3.14159265358979);
      SetColour(cairo, kWhite);
      cairo_fill_preserve(cairo);
      SetColour(cairo, kBlack);
      cairo_stroke(cairo);
    }
    Thinning thinning;
    for (const TrackPoint& point : track) {
      if ((passes & kLabels) == 0) break;
      if (thinning.Skips(point.at)) continue;
      cairo_text_extents_t extents;
      cairo_scaled_font_text_extents(font, point.label.c_str(), &extents);
      const auto width = static_cast<int32_t>(extents.x_advance);
      const LabelLayout layout = Layout({point.at.x, point.at.y - 5}, width, height, descent);
      cairo_rectangle(cairo, layout.box.left, layout.box.top, layout.box.Width(), layout.box.Height());
      SetColour(cairo, kBoxColour);
      cairo_fill(cairo);
      cairo_rectangle(cairo, layout.box.left + 0.5, layout.box.top + 0.5, layout.box.Width() - 1,
                      layout.box.Height() - 1);
      SetColour(cairo, kTextColour);
      cairo_stroke(cairo);
      cairo_move_to(cairo, layout.baseline.x, layout.baseline.y);
      cairo_show_text(cairo, point.label.c_str());
      thinning = {point.at, {width, height}};
      ++labels;
    }
    cairo_surface_flush(surface);
  }
  state.SetItemsProcessed(state.iterations() * kTrackPoints);
  state.counters["labels"] = static_cast<double>(labels);
  cairo_scaled_font_destroy(font);
  cairo_destroy(cairo);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_TrackWithCairo)
    ->Arg(kAllPasses)
    ->Arg(kLines)
    ->Arg(kMarkers)
    ->Arg(kLabels)
    ->Unit(benchmark::kMillisecond);

void BM_WaypointsThroughLayer(benchmark::State& state) {
  BitmapDevice device(Bitmap::Create(kWidth, kHeight));
  const std::unique_ptr<GraphicsContext> context = device.CreateContext();
  const std::shared_ptr<Bitmap> symbol = Symbol();
  const std::vector<Waypoint>& waypoints = TheWaypoints();
  for (auto _ : state) {
    std::shared_ptr<const Font> font = device.FindNearestFont({"Arial", 200, false});
    context->SetBrushStyle(BrushStyle::kSolid);
    context->SetPenSize({1, 1});
    context->SetPenStyle(PenStyle::kSolid);
    context->UseFont(font);
    for (const Waypoint& waypoint : waypoints) {
      context->SetPenColor(kTextColour);
      context->SetBrushColor(kBoxColour);
      const int32_t width = font->TextWidthInPixels(waypoint.name);
      const LabelLayout layout =
          Layout({waypoint.at.x, waypoint.at.y - 10}, width, font->HeightInPixels(), font->DescentInPixels());
      context->DrawRect(layout.box);
      context->DrawText(waypoint.name, layout.baseline);
      context->BitBlt({waypoint.at.x - 8, waypoint.at.y - 8}, *symbol);
    }
    context->DiscardFont();
    device.ReleaseFont(font);
  }
  state.SetItemsProcessed(state.iterations() * kWaypoints);
}
BENCHMARK(BM_WaypointsThroughLayer)->Unit(benchmark::kMillisecond);

void BM_WaypointsWithCairo(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cairo = cairo_create(surface);
  cairo_set_antialias(cairo, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cairo, 1);
  cairo_scaled_font_t* font = CairoLabelFont();
  cairo_set_scaled_font(cairo, font);
  cairo_font_extents_t fontExtents;
  cairo_scaled_font_extents(font, &fontExtents);
  const auto height = static_cast<int32_t>(fontExtents.ascent),
             descent = static_cast<int32_t>(fontExtents.descent);
  const std::shared_ptr<Bitmap> symbol = Symbol();
  const std::vector<Waypoint>& waypoints = TheWaypoints();
  for (auto _ : state) {
    for (const Waypoint& waypoint : waypoints) {
      cairo_text_extents_t extents;
      cairo_scaled_font_text_extents(font, waypoint.name.c_str(), &extents);
      const auto width = static_cast<int32_t>(extents.x_advance);
      const LabelLayout layout = Layout({waypoint.at.x, waypoint.at.y - 10}, width, height, descent);
      cairo_rectangle(cairo, layout.box.left, layout.box.top, layout.box.Width(), layout.box.Height());
      SetColour(cairo, kBoxColour);
      cairo_fill(cairo);
      cairo_rectangle(cairo, layout.box.left + 0.5, layout.box.top + 0.5, layout.box.Width() - 1,
                      layout.box.Height() - 1);
      SetColour(cairo, kTextColour);
      cairo_stroke(cairo);
      cairo_move_to(cairo, layout.baseline.x, layout.baseline.y);
      cairo_show_text(cairo, waypoint.name.c_str());
      cairo_set_source_surface(cairo, symbol->Surface(), waypoint.at.x - 8, waypoint.at.y - 8);
      cairo_rectangle(cairo, waypoint.at.x - 8, waypoint.at.y - 8, 16, 16);
      cairo_fill(cairo);
    }
    cairo_surface_flush(surface);
  }
  state.SetItemsProcessed(state.iterations() * kWaypoints);
  cairo_scaled_font_destroy(font);
  cairo_destroy(cairo);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_WaypointsWithCairo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
