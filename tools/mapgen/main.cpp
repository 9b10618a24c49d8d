// mapgen: draws the demo's raster map, a made-up landscape on the S-1942 grid (Pulkovo datum) south-west of
// Prague's centre, and writes what the demo needs beside it: the map definition file with three calibration
// points, the path the simulated receiver drives along and the waypoints it holds.
//
// Everything is computed from a fixed seed, so the same build writes the same files. The landscape is
// invented (noise-made woods, a river, roads and villages); only the coordinates are real.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "datums/geo_engine.h"
#include "platform/graphics/font.h"

namespace {

using trailmark::datums::GeoEngine;
using trailmark::datums::GeoPosition;
using trailmark::datums::PlanePosition;

// The same two strings set up the conversion engine in Sheet and go into the DATUM and GRID lines
// of the definition, so the drawing and its calibration cannot drift apart.
constexpr const char* kDatum = "Pulkovo CZ;-108;0.0048076;23;-124;-84";
constexpr const char* kGrid = "S-1942 CZ;0;15;1;1;0;3500000";
// The landscape in Plan is laid out in literal pixels for this size, and Run searches for the
// literal text "SIZE=1600;1200". Changing the size here alone makes Run throw.
constexpr int kWidth = 1600;
constexpr int kHeight = 1200;
// At this scale 200 pixels are 1 km. DrawGrid steps by a literal 200 and relies on that.
constexpr double kMetresPerPixel = 5.0;
constexpr int kTileSide = 256;                    // the map folder's tiles, as mapimport cuts them by default
constexpr GeoPosition kCentre{50.0700, 14.3900};  // WGS 84
// Day number of 1 January 1970 in the waypoint file's dates; Run adds the days since 1970 to it.
constexpr double kOziEpochDays = 25569.0;

// A position in map pixels from the top-left corner, y growing downwards. It may lie outside the
// sheet, as the ends of the roads do.
struct Point {
  double x = 0;
  double y = 0;
};

// A small deterministic generator (splitmix64), so the map does not depend on a library's distributions.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // The state moves on by a fixed step and only the returned copy is mixed; the unsigned
  // arithmetic wraps by design. Each call changes what later calls return, so adding or removing a
  // draw changes everything drawn from the same generator afterwards.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The result
  // is at least 0 and below 1.
  double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  double Between(double low, double high) { return low + (high - low) * Uniform(); }

 private:
  uint64_t state_;
};

// Smooth value noise on a square lattice, in [0, 1].
class ValueNoise {
 public:
  // The two extra columns and rows give each pixel a lattice point on its far side. With cell 140
  // there are 1600 / 140 + 2 = 13 columns, and pixel 1599 lies between columns 11 and 12, the last
  // one. The cell must be positive.
  ValueNoise(int cell, uint64_t seed) : cell_(cell), columns_(kWidth / cell + 2), rows_(kHeight / cell + 2) {
    Random random(seed);
    values_.resize(static_cast<std::size_t>(columns_ * rows_));
    for (double& v : values_) v = random.Uniform();
  }
  // Blends the four lattice values around the position, first along x and then along y. The casts
  // cut towards zero, which finds the right cell only for coordinates that are not negative.
  double At(double x, double y) const {
    const double gx = x / cell_, gy = y / cell_;
    const int ix = static_cast<int>(gx), iy = static_cast<int>(gy);
    const double fx = Smooth(gx - ix), fy = Smooth(gy - iy);
    const double top = Lerp(Value(ix, iy), Value(ix + 1, iy), fx);
    const double bottom = Lerp(Value(ix, iy + 1), Value(ix + 1, iy + 1), fx);
    return Lerp(top, bottom, fy);
  }

 private:
  // Flat at 0 and at 1, so neighbouring cells join without a visible crease. A quarter of the way
  // across a cell, 0.25 becomes 0.0625 * 2.5 = 0.156.
  static double Smooth(double t) { return t * t * (3 - 2 * t); }
  static double Lerp(double a, double b, double t) { return a + (b - a) * t; }
  // Values are stored row by row. The clamping repeats the border values for positions beyond the
  // lattice instead of reading outside the vector.
  double Value(int x, int y) const {
    return values_[static_cast<std::size_t>(std::clamp(y, 0, rows_ - 1) * columns_ +
                                            std::clamp(x, 0, columns_ - 1))];
  }
  int cell_, columns_, rows_;
  std::vector<double> values_;
};

// The map sheet: grid coordinates of its top-left corner and the pixel of a grid position.
class Sheet {
 public:
  // Places the sheet around kCentre, then moves its left edge west and its top edge north to whole
  // kilometres, so that grid lines fall on multiples of 200 pixels. A left edge at 3452300 m would
  // become 3452000 m. The centre therefore sits up to 200 pixels right of and below the middle of
  // the picture. The engine needs its datum and grid before the conversion here, whose result is
  // used without a check.
  Sheet() {
    engine_.SetDatum(kDatum);
    engine_.SetGrid(kGrid);
    GeoPosition centre = kCentre;
    const PlanePosition middle = *engine_.WgsToGrid(centre);
    westEasting_ = std::floor((middle.easting - kWidth / 2 * kMetresPerPixel) / 1000.0) * 1000.0;
    northNorthing_ = std::ceil((middle.northing + kHeight / 2 * kMetresPerPixel) / 1000.0) * 1000.0;
  }
  double WestEasting() const { return westEasting_; }
  double NorthNorthing() const { return northNorthing_; }
  // Northing grows upwards and y downwards, hence the swapped subtraction. A position 1000 m east
  // and 2000 m south of the corner is pixel (200, 400).
  Point FromGrid(PlanePosition grid) const {
    return {(grid.easting - westEasting_) / kMetresPerPixel,
            (northNorthing_ - grid.northing) / kMetresPerPixel};
  }
  // Inverse of FromGrid. PlanePosition takes the northing first; swapping the two values would
  // still compile.
  PlanePosition ToGrid(Point p) const {
    return {northNorthing_ - p.y * kMetresPerPixel, westEasting_ + p.x * kMetresPerPixel};
  }
  // Empty when the engine cannot convert the position. A result may lie outside the picture, as it
  // is not clipped.
  std::optional<Point> FromWgs(GeoPosition wgs) {
    const auto grid = engine_.WgsToGrid(wgs);
    if (!grid) return std::nullopt;
    return FromGrid(*grid);
  }
  // A position that cannot be converted comes back as a default GeoPosition, which the caller
  // cannot tell from a real result.
  GeoPosition ToWgs(Point p) { return engine_.GridToWgs(ToGrid(p)).value_or(GeoPosition{}); }

 private:
  GeoEngine engine_;
  double westEasting_ = 0;
  double northNorthing_ = 0;
};

// Used for villages and for waypoints. The position is in pixels, and the symbol number is written
// to the waypoint file as it stands.
struct Place {
  std::string name;
  std::string comment;
  Point at;
  int symbol;
};

// The river's centre line as a function of the row, between x = 415 and x = 865. The woods,
// houses, bridge, main road and bridge waypoint all use it, so a change moves them together.
// Comparing a pixel's x with it gives the horizontal distance, not the shortest one.
double RiverX(double y) {
  return 640 + 170 * std::sin(y / 260.0) + 55 * std::sin(y / 93.0 + 1.3);
}

// A road as a smooth polyline through control points (Catmull-Rom, sampled every few pixels).
std::vector<Point> SmoothLine(const std::vector<Point>& controls) {
  // There must be at least one control point, since the last one is read at the end.
  std::vector<Point> line;
  for (std::size_t i = 0; i + 1 < controls.size(); ++i) {
    // The first and last control points stand in for the neighbours they lack, so the curve also
    // covers the end segments.
    const Point p0 = controls[i == 0 ? 0 : i - 1], p1 = controls[i], p2 = controls[i + 1];
    const Point p3 = controls[std::min(i + 2, controls.size() - 1)];
    // About one sample for each 6 pixels of the straight distance, and at least 4. From (1130,
    // 470) to (1090, 330) it is 145.6 pixels, which gives 24 steps.
    const int steps = std::max(4, static_cast<int>(std::hypot(p2.x - p1.x, p2.y - p1.y) / 6));
    // At t = 0 the blend is exactly p1, so each control point is itself a sample; roads that share
    // a control point meet there. The segment's end is left out because the next segment starts
    // with it, and the very last one is added after the loop.
    for (int s = 0; s < steps; ++s) {
      const double t = static_cast<double>(s) / steps, t2 = t * t, t3 = t2 * t;
      auto blend = [&](double a, double b, double c, double d) {
        return 0.5 *
               (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (-a + 3 * b - 3 * c + d) * t3);
      };
      line.push_back({blend(p0.x, p1.x, p2.x, p3.x), blend(p0.y, p1.y, p2.y, p3.y)});
    }
  }
  line.push_back(controls.back());
  return line;
}

// Only builds the path, dropping any path left over; the caller strokes it. An empty line leaves
// an empty path.
void Polyline(cairo_t* cr, const std::vector<Point>& line) {
  cairo_new_path(cr);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (i == 0) {
      cairo_move_to(cr, line[i].x, line[i].y);
    } else {
      cairo_line_to(cr, line[i].x, line[i].y);
    }
  }
}

// Splits a 0xRRGGBB number into cairo's 0 to 1 components. The colour stays the context's source
// until the next call.
void Colour(cairo_t* cr, uint32_t rgb, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0,
                        alpha);
}

// Strokes the line twice, a wide casing and then the narrower fill on top, which leaves 1.5 pixels
// of casing on each side. The first stroke must preserve the path for the second. Since each road
// is complete in itself, a road drawn later covers earlier ones where they cross.
void Road(cairo_t* cr, const std::vector<Point>& line, double width, uint32_t casing, uint32_t fill) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  Polyline(cr, line);
  Colour(cr, casing);
  cairo_set_line_width(cr, width + 3);
  cairo_stroke_preserve(cr);
  Colour(cr, fill);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

// The position is the left end of the baseline. The text is turned into a path so that its outline
// can be stroked as a pale halo before the letters are filled over it. The call changes the
// context's font and colour, and the line width too when there is a halo.
void Text(cairo_t* cr, const std::string& text, double x, double y, double size, uint32_t rgb,
          bool italic = false, bool bold = false, bool halo = true) {
  cairo_select_font_face(cr, "Liberation Sans", italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_new_path(cr);
  cairo_move_to(cr, x, y);
  cairo_text_path(cr, text.c_str());
  if (halo) {
    Colour(cr, 0xFFFFFF, 0.8);
    cairo_set_line_width(cr, 3);
    cairo_stroke_preserve(cr);
  }
  Colour(cr, rgb);
  cairo_fill(cr);
}

// Gives the advance width, for centring. It must select the same face and size as Text to match
// what is drawn; it measures upright text only.
double TextWidth(cairo_t* cr, const std::string& text, double size, bool bold = false) {
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

// Shortest distance to any segment of the line. The nearest spot on a segment is found by
// projection and held between its ends: from (13, 4) to the segment (0, 0) to (10, 0), t is cut
// from 1.3 to 1 and the distance is 5. Segments of no length count as their start point. A line of
// fewer than two points gives 1e300.
double DistanceToLine(Point p, const std::vector<Point>& line) {
  double best = 1e300;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const Point a = line[i], b = line[i + 1];
    const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    const double t =
        length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
  }
  return best;
}

// Everything here is in map pixels. The road and river lines are already sampled, so they can be
// drawn, measured against and walked along as they are.
struct Landscape {
  std::vector<Point> river;
  std::vector<Point> mainRoad;
  std::vector<Point> northRoad;
  std::vector<std::vector<Point>> lanes;
  std::vector<Place> villages;
  Point pond{1230, 880};
};

// Lays out the landscape from literal positions. The north road and the lanes each start on a
// control point of the main road, and the villages sit on control points too, so the places and
// junctions meet exactly. Move such a point in every list that names it.
Landscape Plan() {
  Landscape land;
  // The river starts and ends 20 pixels outside the picture, which hides the ends of its stroke.
  for (int y = -20; y <= kHeight + 20; y += 4) land.river.push_back({RiverX(y), static_cast<double>(y)});
  // The fourth control point is on the river's centre line at row 640, at x of about 799.
  // DrawBridge and the bridge waypoint depend on the road crossing there.
  land.mainRoad = SmoothLine({{-10, 930},
                              {180, 870},
                              {420, 760},
                              {RiverX(640), 640},
                              {900, 560},
                              {1130, 470},
                              {1380, 330},
                              {1610, 250}});
  land.northRoad = SmoothLine({{1130, 470}, {1090, 330}, {1160, 180}, {1120, -10}});
  land.lanes = {SmoothLine({{420, 760}, {380, 980}, {460, 1210}}),
                SmoothLine({{900, 560}, {960, 760}, {1230, 830}}),
                SmoothLine({{180, 870}, {150, 560}, {260, 300}, {230, -10}}),
                SmoothLine({{1380, 330}, {1450, 620}, {1610, 700}})};
  // The order matters: Run takes entry 1 as the start of the simulated drive and entry 0 as the
  // end of its first leg. The houses come from one shared generator, so a village inserted early
  // changes the houses of those after it.
  land.villages = {{"Lipovec", "village green", {1130, 470}, 10},
                   {"Dubina", "chapel", {420, 760}, 11},
                   {"Horka", "lookout hill", {260, 300}, 12},
                   {"Zahradky", "allotments", {1450, 620}, 13}};
  return land;
}

// Writes pixels directly into the surface and touches only those that are wooded, so the ground
// colour must be painted before. The surface must have 32-bit pixels and be at least kWidth by
// kHeight.
void DrawWoods(cairo_surface_t* surface, const Landscape& land) {
  const ValueNoise coarse(140, 7), fine(35, 11);
  // Cairo must finish pending drawing before the pixels are touched, and must be told of the
  // change afterwards.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kHeight; ++y) {
    // The stride counts bytes, so the row is found from the byte pointer before the cast to
    // pixels.
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < kWidth; ++x) {
      const double value = 0.75 * coarse.At(x, y) + 0.25 * fine.At(x, y);
      // Above 0.6 is light wood and above 0.7 darker wood; coarse 0.7 and fine 0.5 give 0.525 +
      // 0.125 = 0.65, light. A strip of 45 pixels on each side of the river's centre line stays
      // open.
      if (value > 0.6 && std::abs(x - RiverX(y)) > 45) row[x] = value > 0.7 ? 0xFFB5D69A : 0xFFC9E2B3;
    }
  }
  cairo_surface_mark_dirty(surface);
  (void)land;
}

// Tries 60 houses around each village and drops those too near the water or the main road, so a
// village may have fewer.
void DrawVillages(cairo_t* cr, const Landscape& land, Random& random) {
  for (const Place& village : land.villages) {
    for (int i = 0; i < 60; ++i) {
      // Houses lie 20 to 110 pixels from the village's centre. The square root pushes them
      // outwards, against the crowding near the centre that an even spread of radii would give: a
      // draw of 0.25 becomes 65 pixels.
      const double r = 20 + 90 * std::sqrt(random.Uniform()), a = random.Between(0, 2 * M_PI);
      const Point p{village.at.x + r * std::cos(a), village.at.y + r * std::sin(a)};
      // The test is on the house's centre. A dropped house draws no width or height, so moving the
      // river or the main road also changes the houses that follow.
      if (std::abs(p.x - RiverX(p.y)) < 40 || DistanceToLine(p, land.mainRoad) < 12) continue;
      const double w = random.Between(8, 16), h = random.Between(7, 13);
      cairo_rectangle(cr, p.x - w / 2, p.y - h / 2, w, h);
      Colour(cr, 0xD9B8A0);
      cairo_fill_preserve(cr);
      Colour(cr, 0x9A7B66);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
  }
}

// The river is stroked at 30 and then at 26 pixels, which leaves a bank line of 2 pixels on each
// side.
void DrawWater(cairo_t* cr, const Landscape& land) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  Polyline(cr, land.river);
  Colour(cr, 0x6FA6D6);
  cairo_set_line_width(cr, 30);
  cairo_stroke_preserve(cr);
  Colour(cr, 0xA8D0EE);
  cairo_set_line_width(cr, 26);
  cairo_stroke(cr);
  cairo_save(cr);
  cairo_translate(cr, land.pond.x, land.pond.y);
  cairo_scale(cr, 70, 38);
  // A unit circle under the scaling becomes an ellipse with radii of 70 and 38 pixels. The river's
  // last stroke has cleared the path; with a point left over, the arc would be joined to it by a
  // line.
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  // The path survives the restore, but the scaling does not, so the outline below is 2 pixels wide
  // all round instead of stretched.
  cairo_restore(cr);
  Colour(cr, 0xA8D0EE);
  cairo_fill_preserve(cr);
  Colour(cr, 0x6FA6D6);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  Text(cr, "Vltavka", RiverX(1000) + 22, 1000, 20, 0x2F6DA8, true);
  Text(cr, "Rybnik", land.pond.x - 28, land.pond.y + 6, 15, 0x2F6DA8, true, false, false);
}

// The main road's bridge: a dark deck a little wider than the road where it crosses the river.
void DrawBridge(cairo_t* cr, const Landscape& land) {
  // Picks the road's samples within 24 pixels of the river's centre line, measured horizontally.
  // They are joined into one line, which assumes that the road crosses the river once.
  std::vector<Point> deck;
  for (const Point& p : land.mainRoad) {
    if (std::abs(p.x - RiverX(p.y)) < 24) deck.push_back(p);
  }
  // A single sample makes no line, so there is no deck to draw.
  if (deck.size() < 2) return;
  // Flat ends stop the deck at its last sample. The deck is 17 pixels wide against 11 for the main
  // road with its casing, so 3 pixels show on each side once the road is drawn over it. It has to
  // be drawn first.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  Polyline(cr, deck);
  Colour(cr, 0x303030);
  cairo_set_line_width(cr, 17);
  cairo_stroke(cr);
}

// All lines go into one path and are stroked once, so the half-transparent colour does not darken
// where they cross. The half pixel centres each line on a pixel column or row, which keeps it
// sharp.
void DrawGrid(cairo_t* cr, const Sheet& sheet) {
  Colour(cr, 0x2040A0, 0.55);
  cairo_set_line_width(cr, 1);
  for (int x = 0; x <= kWidth; x += 200) {
    cairo_move_to(cr, x + 0.5, 0);
    cairo_line_to(cr, x + 0.5, kHeight);
  }
  for (int y = 0; y <= kHeight; y += 200) {
    cairo_move_to(cr, 0, y + 0.5);
    cairo_line_to(cr, kWidth, y + 0.5);
  }
  cairo_stroke(cr);
  char label[32];
  // Labels are whole kilometres, exact because Sheet puts its corner on one: an easting of 3453000
  // m reads "3453". The line at 0 gets no label.
  for (int x = 200; x < kWidth; x += 200) {
    const PlanePosition grid = sheet.ToGrid({static_cast<double>(x), 0});
    std::snprintf(label, sizeof label, "%.0f", grid.easting / 1000.0);
    Text(cr, label, x + 4, 16, 13, 0x2040A0);
  }
  for (int y = 200; y < kHeight; y += 200) {
    const PlanePosition grid = sheet.ToGrid({0, static_cast<double>(y)});
    std::snprintf(label, sizeof label, "%.0f", grid.northing / 1000.0);
    Text(cr, label, 4, y - 4, 13, 0x2040A0);
  }
}

// WGS 84 lines of latitude and longitude every minute of arc, dashed.
void DrawGraticule(cairo_t* cr, Sheet& sheet) {
  // The grid is turned slightly against the meridians, so the picture's edges do not follow
  // latitude or longitude. The outermost values of the four corners make the lines reach across
  // the whole sheet.
  const GeoPosition topLeft = sheet.ToWgs({0, 0}), bottomRight = sheet.ToWgs({kWidth, kHeight});
  const GeoPosition topRight = sheet.ToWgs({kWidth, 0}), bottomLeft = sheet.ToWgs({0, kHeight});
  const double south = std::min(bottomLeft.lat, bottomRight.lat), north = std::max(topLeft.lat, topRight.lat);
  const double west = std::min(topLeft.lon, bottomLeft.lon), east = std::max(topRight.lon, bottomRight.lon);
  const double dashes[] = {6, 4};
  cairo_set_dash(cr, dashes, 2, 0);
  cairo_set_line_width(cr, 1);
  Colour(cr, 0xA03080, 0.6);
  // Labels are kept back until all lines are drawn. Text would change the colour and line width
  // for the lines still to come, and its halo would be dashed.
  std::vector<std::pair<std::string, Point>> labels;
  // Rounds to whole minutes before splitting, so the small errors from repeatedly adding 1/60
  // vanish and no label reads 60 minutes: 50.05 degrees is 3003 minutes, 50 degrees 03. Meant for
  // degrees that are not negative.
  auto minutes = [](double degrees) {
    const int total = static_cast<int>(std::lround(degrees * 60));
    char text[32];
    std::snprintf(text, sizeof text, "%d\u00B0%02d'", total / 60, total % 60);
    return std::string(text);
  };
  // Starts at the first whole minute inside the range: 50.034 degrees is 3002.04 minutes, so the
  // first line is at 3003.
  for (double lat = std::ceil(south * 60) / 60; lat <= north; lat += 1.0 / 60) {
    cairo_new_path(cr);
    Point last;
    // The line is drawn as short pieces because it may bend on the grid. The half step of
    // tolerance ends it within 0.001 degrees of the edge. After a new path the first cairo_line_to
    // only sets the starting point.
    for (double lon = west; lon <= east + 0.001; lon += 0.002) {
      // The conversion is used without a check, so each position around the sheet must be
      // convertible.
      last = *sheet.FromWgs({lat, lon});
      cairo_line_to(cr, last.x, last.y);
    }
    cairo_stroke(cr);
    // The label's height is taken where the line is near the right edge, at 98.5 percent of the
    // way east. Labels that would touch the top or bottom of the picture are left out.
    const Point edge = *sheet.FromWgs({lat, west + (east - west) * 0.985});
    if (edge.y > 20 && edge.y < kHeight - 10) labels.push_back({minutes(lat), {kWidth - 58.0, edge.y - 4}});
  }
  for (double lon = std::ceil(west * 60) / 60; lon <= east; lon += 1.0 / 60) {
    cairo_new_path(cr);
    for (double lat = south; lat <= north + 0.001; lat += 0.002) {
      const Point p = *sheet.FromWgs({lat, lon});
      cairo_line_to(cr, p.x, p.y);
    }
    cairo_stroke(cr);
    const Point edge = *sheet.FromWgs({south + (north - south) * 0.012, lon});
    // The legend reaches to x = 482, so labels start only beyond 490. Keep the two in step.
    if (edge.x > 490 && edge.x < kWidth - 60) labels.push_back({minutes(lon), {edge.x + 4, kHeight - 6.0}});
  }
  // Dashes stay set on the context; without this the label halos and the grid drawn next would be
  // dashed.
  cairo_set_dash(cr, nullptr, 0, 0);
  for (const auto& [text, at] : labels) Text(cr, text, at.x, at.y, 12, 0x902070);
}

// The box covers x from 12 to 482 in the bottom-left corner and hides most of what was drawn
// beneath it, so it has to come after the map and its lines.
void DrawLegend(cairo_t* cr) {
  const double x = 12, y = kHeight - 96, w = 470, h = 84;
  cairo_rectangle(cr, x, y, w, h);
  Colour(cr, 0xFFFFFF, 0.9);
  cairo_fill_preserve(cr);
  Colour(cr, 0x404040);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  Text(cr, "Trailmark demo map", x + 12, y + 24, 18, 0x202020, false, true, false);
  Text(cr, "S-1942 grid on the Pulkovo datum, 1 km squares (blue);", x + 12, y + 44, 13, 0x303030, false,
       false, false);
  Text(cr, "WGS 84 graticule every minute (dashed). Invented landscape.", x + 12, y + 60, 13, 0x303030, false,
       false, false);
  // The bar is 200 pixels long for 1 km. Its right half is overlaid in white, 4 of 6 pixels high,
  // which marks 500 m.
  const double bar = 1000 / kMetresPerPixel;
  cairo_rectangle(cr, x + 12, y + 68, bar, 6);
  Colour(cr, 0x202020);
  cairo_fill(cr);
  cairo_rectangle(cr, x + 12 + bar / 2, y + 69, bar / 2, 4);
  Colour(cr, 0xFFFFFF);
  cairo_fill(cr);
  Text(cr, "1 km", x + 20 + bar, y + 76, 12, 0x202020, false, false, false);
}

// Formats with a fixed number of decimals: 46380 with 7 gives "46380.0000000". Text beyond 63
// characters would be cut.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Binary mode keeps the line ends as the caller wrote them. One check after closing covers a
// failed open, write or final flush. The folder must exist already.
void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) throw std::runtime_error(path.string() + ": cannot write");
}

// The waypoint symbols: 16 x 16 pictures, one character a pixel, drawn pixel for pixel (no antialiasing), so
// that a symbol copied onto a map is exactly these pixels.
struct Symbol {
  const char* name;
  // All 16 rows must be given: a missing one would be a null pointer, which the length check in
  // WriteSymbols cannot take.
  std::array<const char*, 16> rows;
};

// '.' white, '#' black, 'r' red, 'g' green, 'b' blue, 'y' yellow, 'o' brown, 'k' gray.
uint32_t SymbolColour(char c) {
  // Any character not listed counts as white, so a mistyped one shows as a white pixel and raises
  // no error.
  switch (c) {
    case '#':
      return 0x000000;
    case 'r':
      return 0xDC1E1E;
    case 'g':
      return 0x1E8C32;
    case 'b':
      return 0x1E50C8;
    case 'y':
      return 0xFAD228;
    case 'o':
      return 0x8C501E;
    case 'k':
      return 0x5A5A5A;
    default:
      return 0xFFFFFF;
  }
}

// clang-format off
const std::array<Symbol, 8> kSymbols = {{
    {"dot", {
        "................",
        "................",
        "................",
        "......####......",
        ".....#rrrr#.....",
        "....#rrrrrr#....",
        "...#rrrrrrrr#...",
        "...#rrrrrrrr#...",
        "...#rrrrrrrr#...",
        "...#rrrrrrrr#...",
        "....#rrrrrr#....",
        ".....#rrrr#.....",
        "......####......",
        "................",
        "................",
        "................"}},
    {"house", {
        "................",
        ".......##.......",
        "......#oo#......",
        ".....#oooo#.....",
        "....#oooooo#....",
        "...#oooooooo#...",
        "..############..",
        "...#yyyyyyyy#...",
        "...#y##yy##y#...",
        "...#y##yy##y#...",
        "...#yyyyyyyy#...",
        "...#yyy##yyy#...",
        "...#yyy##yyy#...",
        "...#yyy##yyy#...",
        "...##########...",
        "................"}},
    {"church", {
        "................",
        ".......##.......",
        ".......##.......",
        ".......##.......",
        "...##########...",
        "...##########...",
        ".......##.......",
        ".......##.......",
        ".......##.......",
        ".......##.......",
        ".......##.......",
        ".......##.......",
        ".......##.......",
        ".....######.....",
        "................",
        "................"}},
    {"summit", {
        "................",
        ".......##.......",
        "......#..#......",
        "......#..#......",
        ".....#....#.....",
        ".....#oooo#.....",
        "....#oooooo#....",
        "....#oooooo#....",
        "...#oooooooo#...",
        "...#oooooooo#...",
        "..#oooooooooo#..",
        "..#oooooooooo#..",
        ".#oooooooooooo#.",
        ".##############.",
        "................",
        "................"}},
    {"flag", {
        "................",
        "..#.............",
        "..##########....",
        "..#rrrrrrrr#....",
        "..#rrrrrrrr#....",
        "..#rrrrrrrr#....",
        "..#rrrrrrrr#....",
        "..##########....",
        "..#.............",
        "..#.............",
        "..#.............",
        "..#.............",
        "..#.............",
        "..#.............",
        ".###............",
        "................"}},
    {"water", {
        "................",
        ".......##.......",
        ".......##.......",
        "......#bb#......",
        "......#bb#......",
        ".....#bbbb#.....",
        "....#bbbbbb#....",
        "....#bbbbbb#....",
        "...#bbbbbbbb#...",
        "...#bb.bbbbb#...",
        "...#bb.bbbbb#...",
        "...#bbb.bbbb#...",
        "....#bbbbbb#....",
        ".....######.....",
        "................",
        "................"}},
    {"parking", {
        "................",
        ".##############.",
        ".#bbbbbbbbbbbb#.",
        ".#bb......bbbb#.",
        ".#bb..bbbb..bb#.",
        ".#bb..bbbb..bb#.",
        ".#bb..bbbb..bb#.",
        ".#bb......bbbb#.",
        ".#bb..bbbbbbbb#.",
        ".#bb..bbbbbbbb#.",
        ".#bb..bbbbbbbb#.",
        ".#bb..bbbbbbbb#.",
        ".#bb..bbbbbbbb#.",
        ".#bbbbbbbbbbbb#.",
        ".##############.",
        "................"}},
    {"camp", {
        "................",
        "................",
        ".......##.......",
        "......#gg#......",
        ".....#gggg#.....",
        ".....#gggg#.....",
        "....#gggggg#....",
        "....#gg..gg#....",
        "...#ggg..ggg#...",
        "...#gg....gg#...",
        "..#ggg....ggg#..",
        "..#gg......gg#..",
        ".#ggg......ggg#.",
        ".##############.",
        "................",
        "................"}},
}};
// clang-format on

void WriteSymbols(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (const Symbol& symbol : kSymbols) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < 16; ++y) {
      // A row of another length would shift the picture or be read past its end.
      if (std::strlen(symbol.rows[y]) != 16) throw std::runtime_error(std::string(symbol.name) + ": bad row");
      for (int x = 0; x < 16; ++x) {
        const uint32_t pixel = SymbolColour(symbol.rows[y][x]);
        // Cairo's RGB24 pixel is a 32-bit number in the machine's byte order with its top byte
        // unused, so the colour can be copied as it is.
        std::memcpy(data + y * stride + 4 * x, &pixel, 4);
      }
    }
    cairo_surface_mark_dirty(surface);
    const std::filesystem::path file = folder / (std::string(symbol.name) + ".png");
    const cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
    // Released before the status is looked at, so a failed write does not leak the surface.
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write " + file.string());
  }
}

// The map cut into tiles of kTileSide pixels, tiles/C_R.png for column C and row R from 0; those of the last
// column and row are cut to the map.
void WriteTiles(cairo_surface_t* map, const std::filesystem::path& folder) {
  // For 1600 x 1200 pixels this makes 7 columns and 5 rows; the last column is 64 pixels wide and
  // the last row 176 high.
  std::filesystem::create_directories(folder);
  for (int row = 0; row * kTileSide < kHeight; ++row) {
    for (int column = 0; column * kTileSide < kWidth; ++column) {
      const int width = std::min(kTileSide, kWidth - column * kTileSide);
      const int height = std::min(kTileSide, kHeight - row * kTileSide);
      cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
      cairo_t* cr = cairo_create(tile);
      // Shifts the map up and to the left so that the tile's own corner shows its part. The shift
      // is in whole pixels, so pixels are copied without blending.
      cairo_set_source_surface(cr, map, -column * kTileSide, -row * kTileSide);
      cairo_paint(cr);
      cairo_destroy(cr);
      const std::filesystem::path file =
          folder / (std::to_string(column) + "_" + std::to_string(row) + ".png");
      const cairo_status_t status = cairo_surface_write_to_png(tile, file.c_str());
      cairo_surface_destroy(tile);
      if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write " + file.string());
    }
  }
}

// Draws the map from back to front, writes it whole and as tiles, then derives the definitions,
// route and waypoints from the same Sheet and Landscape, which keeps them in agreement with the
// picture. Failures are thrown for main to report; files written before one stay.
int Run(const std::filesystem::path& out) {
  std::filesystem::create_directories(out);
  Sheet sheet;
  Landscape land = Plan();
  // Used for the houses only; the woods have seeds of their own.
  Random random(2026);

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  Colour(cr, 0xF4F0E2);
  cairo_paint(cr);
  // Has to follow the ground colour and precede all other drawing, as it overwrites pixels
  // regardless of what is there.
  DrawWoods(surface, land);
  DrawWater(cr, land);
  // Lesser roads come first, so the main road covers their ends at the junctions. The bridge goes
  // just before the main road, which then runs over its deck.
  for (const auto& lane : land.lanes) Road(cr, lane, 4, 0x9A9A9A, 0xFFFFFF);
  Road(cr, land.northRoad, 6, 0xC98A2E, 0xFFE7A8);
  DrawBridge(cr, land);
  Road(cr, land.mainRoad, 8, 0xC0601E, 0xF7B267);
  DrawVillages(cr, land, random);
  DrawGraticule(cr, sheet);
  DrawGrid(cr, sheet);
  for (const Place& village : land.villages) {
    // Measured at the size and weight it is drawn with, so the name is centred above the village.
    const double width = TextWidth(cr, village.name, 17, true);
    Text(cr, village.name, village.at.x - width / 2, village.at.y - 26, 17, 0x3A2A20, false, true);
  }
  DrawLegend(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, (out / "prague.png").c_str());
  cairo_destroy(cr);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw std::runtime_error("cannot write prague.png");
  }
  // Also creates the folder "prague", which the second definition is written into further down.
  WriteTiles(surface, out / "prague" / "tiles");
  cairo_surface_destroy(surface);

  // The definition: corners (0,0), (W,0) and (0,H) in grid coordinates, northing first.
  const PlanePosition nw = sheet.ToGrid({0, 0}), ne = sheet.ToGrid({kWidth, 0}),
                      sw = sheet.ToGrid({0, kHeight});
  std::string definition = "Trailmark Map Definition File Version 1.0\r\n";
  definition += "NAME=Prague SW demo\r\nPATH=prague.png\r\n";
  definition += "SIZE=" + std::to_string(kWidth) + ";" + std::to_string(kHeight) + "\r\n";
  definition += "TILE=400;300\r\nCALIB=2;2\r\n";
  definition += std::string("DATUM=") + kDatum + "\r\nGRID=" + kGrid + "\r\nCONIC=\r\n";
  // Each point is a pixel x and y, then the northing and the easting. The right corner has the
  // same northing and an easting 8000 m larger (1600 pixels of 5 m); the lower one has a northing
  // 6000 m smaller.
  definition += "POINT=0;0;" + Fixed(nw.northing, 1) + ";" + Fixed(nw.easting, 1) + "\r\n";
  definition +=
      "POINT=" + std::to_string(kWidth) + ";0;" + Fixed(ne.northing, 1) + ";" + Fixed(ne.easting, 1) + "\r\n";
  definition += "POINT=0;" + std::to_string(kHeight) + ";" + Fixed(sw.northing, 1) + ";" +
                Fixed(sw.easting, 1) + "\r\n";
  WriteFile(out / "prague.map", definition);
  // The same map as a map folder, as mapimport lays one out: the definition names the tile folder.
  std::string folderDefinition = definition;
  // Must match the three lines built above character for character; otherwise the search fails and
  // Run throws rather than write a folder definition that names the wrong picture.
  const std::string onePicture = "PATH=prague.png\r\nSIZE=1600;1200\r\nTILE=400;300\r\n";
  const std::size_t at = folderDefinition.find(onePicture);
  if (at == std::string::npos) throw std::runtime_error("the definition's PATH, SIZE and TILE lines moved");
  folderDefinition.replace(at, onePicture.size(),
                           "PATH=tiles\r\nSIZE=1600;1200\r\nTILE=" + std::to_string(kTileSide) + ";" +
                               std::to_string(kTileSide) + "\r\n");
  WriteFile(out / "prague" / "map.map", folderDefinition);

  // The receiver's path: along the main road from Dubina, over the bridge to Lipovec, then up the north road.
  std::string route;
  // Writes every third sample from the first index up to, but not including, the second, a point
  // about every 90 m. When the first index is not the smaller one nothing is written, so a leg has
  // to follow the order in which its line was sampled.
  auto addLeg = [&](const std::vector<Point>& line, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; i += 3) {
      const GeoPosition wgs = sheet.ToWgs(line[i]);
      route += Fixed(wgs.lat, 7) + "," + Fixed(wgs.lon, 7) + "\n";
    }
  };
  // Index of the closest sample, the first one if several are equally close. Both villages used
  // below are control points of the road, so the match is exact.
  auto nearest = [&](const std::vector<Point>& line, Point to) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (std::hypot(line[i].x - to.x, line[i].y - to.y) <
          std::hypot(line[best].x - to.x, line[best].y - to.y))
        best = i;
    }
    return best;
  };
  addLeg(land.mainRoad, nearest(land.mainRoad, land.villages[1].at),
         nearest(land.mainRoad, land.villages[0].at));
  // Index 0 is the same point the first leg heads for, so the path goes on without a gap. Stopping
  // four samples early keeps the path on the sheet: the road runs on to y = -10, while the last
  // sample that can be taken is at about y = 5. The line must have more than four points.
  addLeg(land.northRoad, 0, land.northRoad.size() - 4);
  WriteFile(out / "route.txt", route);

  // The receiver's waypoints: the villages, the bridge and the pond.
  std::vector<Place> places = land.villages;
  // The same position as the main road's control point in the river, so the waypoint lies on the
  // bridge.
  places.push_back({"Most", "bridge over the river", {RiverX(640), 640}, 14});
  places.push_back({"Rybnik", "fishing pond", land.pond, 15});
  std::string waypoints = "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\ngarmin\r\n";
  int number = 0;
  for (const Place& place : places) {
    const GeoPosition wgs = sheet.ToWgs(place.at);
    // 1798070400 / 86400 is 20811 days, so the date written is 46380.0000000.
    const double date = kOziEpochDays + 1798070400.0 / 86400.0;  // 2026-12-24 00:00 UTC
    // Names and comments go in unquoted, so a comma in one would shift the fields after it.
    waypoints += std::to_string(++number) + "," + place.name + "," + Fixed(wgs.lat, 6) + "," +
                 Fixed(wgs.lon, 6) + "," + Fixed(date, 7) + "," + std::to_string(place.symbol) +
                 ",1,3,0,65535," + place.comment + ",0,0,0,-777,6,0,17,0,10.0,2,,,\r\n";
  }
  WriteFile(out / "places.wpt", waypoints);
  WriteSymbols(out / "symbols");
  std::printf(
      "mapgen: wrote prague.png (%d x %d, %.0f m a pixel), prague.map, prague/, route.txt, places.wpt and "
      "%zu "
      "symbols "
      "in "
      "%s\n",
      kWidth, kHeight, kMetresPerPixel, kSymbols.size(), out.c_str());
  return 0;
}

}  // namespace

// Returns 0 on success or after the help text, 1 when Run fails and 2 for an argument it does not
// know. Arguments are all read before anything is written.
int main(int argc, char** argv) {
  std::filesystem::path out = ".";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf(
          "Usage: mapgen [--out DIR]\n"
          "Draws the demo's raster map and writes into DIR (default: the current directory):\n"
          "  prague.png   the map, %d x %d pixels at %.0f m a pixel, S-1942 grid (Pulkovo datum)\n"
          "  prague.map   its map definition file with three calibration points in grid coordinates\n"
          "  prague/      the same map as a map folder: map.map and tiles/C_R.png, tiles of 256 pixels\n"
          "  route.txt    the path the simulated receiver drives along (lat,lon lines, WGS 84)\n"
          "  places.wpt   the receiver's waypoints (OziExplorer waypoint file)\n"
          "  symbols/     16 x 16 waypoint symbols (dot, house, church, summit, flag, water, parking, "
          "camp)\n",
          kWidth, kHeight, kMetresPerPixel);
      return 0;
    }
    // If the option is repeated, the last folder counts. Without a folder after it, it falls
    // through to the unknown-argument message.
    if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else {
      std::fprintf(stderr, "mapgen: unknown argument '%s' (try --help)\n", arg.c_str());
      return 2;
    }
  }
  // Stays 1 when Run throws, as the assignment below is then skipped.
  int status = 1;
  // Comes before Run, which is where the first text is measured and drawn.
  trailmark::platform::InitialiseFontconfig();
  try {
    status = Run(out);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "mapgen: %s\n", failure.what());
  }
  // Cairo's font caches hold fontconfig patterns that leak checkers report at exit: give them back.
  cairo_debug_reset_static_data();
  return status;
}
