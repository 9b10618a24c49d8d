// Coordinate values and the constants shared by the geodesy code.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace trailmark::datums {

// Decimal degrees, north and east positive.
struct GeoPosition {
  double lat = 0.0;
  double lon = 0.0;
};

// Plane coordinates in metres, northing first.
struct PlanePosition {
  double northing = 0.0;
  double easting = 0.0;
};

struct PixelPosition {
  int32_t x = 0;
  int32_t y = 0;
};

// Angle conversions: the doubles nearest pi/180 and 180/pi (0.017453292519943 and 57.29577951308232 to the
// digits usually printed).
inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;
inline constexpr double kQuarterPi = 0.7853981633974483;
inline constexpr double kHalfPi = 1.5707963267948966;

// WGS 84 as the shifts hold it; the user ellipsoid is given relative to a and f.
// Compatibility: the handheld program's 12-digit values, not the exact ones (docs/compatibility.md).
namespace wgs84 {
inline constexpr double kA = 6378137.0;
inline constexpr double kF = 0.00335281066474748;
inline constexpr double kE2 = 0.00669437999014;
inline constexpr double kE2A = 42697.6727072;
inline constexpr double kOneMinusF = 0.996647189335;
inline constexpr double kInverseOneMinusF = 1.00336408982;
}  // namespace wgs84

// A float converted to a 32-bit pixel: truncated toward zero, saturated at the 32-bit range, NaN gives 0.
// Compatibility: truncated as the program does, not rounded to the nearest pixel (docs/compatibility.md).
inline int32_t PixelFromDouble(double value) noexcept {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace trailmark::datums
