// The view of the current map: which map's cached pixels are used, and how map pixels become target pixels.
#pragma once

#include <cstdint>

namespace trailmark::graph {

struct MapView {
  int32_t zoomNumerator = 0;
  int32_t zoomDenominator = 0;
  // The target pixel at which the map pixel (0, 0) appears.
  int32_t originX = 0;
  int32_t originY = 0;
  // The key of the current map, used with every `PositionCache`; 0 until the program sets a view.
  int32_t mapKey = 0;
  bool operator==(const MapView&) const = default;
};

}  // namespace trailmark::graph
