// How waypoints and the track are drawn, and the last track label, as the drawing procedures set and use
// them.
#pragma once

#include <cstdint>

namespace trailmark::graph {

// Red, green and blue, each 0 to 255; white until set.
struct Colour {
  int32_t red = 255;
  int32_t green = 255;
  int32_t blue = 255;
  bool operator==(const Colour&) const = default;
};

struct WaypointStyle {
  int32_t fontSize = 0;  // points
  int32_t bold = 0;      // 0 or 1
  int32_t symbolMode = 0;
  int32_t labelOverride = 0;  // 0 or 1
  int32_t overrideLabelMode = 0;
  Colour text;
  Colour box;
};

struct TrackStyle {
  int32_t fontSize = 0;  // points
  int32_t labelMode = 0;
  int32_t labelFormat = 0;
  int32_t bold = 0;  // 0 or 1
  Colour text;
  Colour box;
};

// Position and size of the last track label drawn, in target pixels; used to thin labels.
struct LabelBox {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

}  // namespace trailmark::graph
