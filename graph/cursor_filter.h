// The filter numbers of the two list cursors (rewind procedures, count procedures).
#pragma once

#include <cstdint>

namespace trailmark::graph::cursor_filter {

inline constexpr int32_t kOnMap = 1;        // the point has a pixel on the current map
inline constexpr int32_t kNotOnMap = 2;     // it has none
inline constexpr int32_t kSelected = 3;     // waypoints only: it is selected
inline constexpr int32_t kNotSelected = 4;  // waypoints only: it is not selected
// Every other value lets every point pass.

}  // namespace trailmark::graph::cursor_filter
