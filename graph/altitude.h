// The altitude a waypoint or a track point carries: feet above mean sea level, as OziExplorer files keep it,
// with the files' -777 for none.
#pragma once

#include <cmath>
#include <optional>

namespace trailmark::graph {

// The files' mark of a point without an altitude, in feet; a record holding it has none.
inline constexpr double kNoAltitude = -777.0;
// The international foot, exactly.
inline constexpr double kMetresPerFoot = 0.3048;

// The altitude in metres, or nothing when `feet` is the mark of none.
inline std::optional<double> AltitudeMetres(double feet) noexcept {
  if (feet == kNoAltitude) return std::nullopt;
  return feet * kMetresPerFoot;
}

// The altitude in feet of `metres`, or nothing when it has none in feet (not finite, or beyond the range of
// a 64-bit float once in feet).
inline std::optional<double> AltitudeFeet(double metres) noexcept {
  const double feet = metres / kMetresPerFoot;
  if (!std::isfinite(feet)) return std::nullopt;
  return feet;
}

}  // namespace trailmark::graph
