#include "datums/datum_shift.h"

#include <cmath>

namespace trailmark::datums {

Ellipsoid Ellipsoid::FromDifferences(double da, double df) noexcept {
  Ellipsoid el;
  el.a = wgs84::kA - da;
  el.inverseA = 1.0 / el.a;
  el.f = wgs84::kF - df * 0.0001;
  el.inverseF = 1.0 / el.f;
  el.oneMinusF = 1.0 - el.f;
  el.inverseOneMinusF = 1.0 / el.oneMinusF;
  el.e2 = el.f * (2.0 - el.f);
  el.oneMinusE2 = 1.0 - el.e2;
  el.inverseOneMinusE2 = 1.0 / el.oneMinusE2;
  el.e = std::sqrt(el.e2);
  el.e4 = el.e2 * el.e2;
  el.e6 = el.e4 * el.e2;
  el.e2a = el.e2 * el.a;
  // Meridian distance series (Helmert's expansion in e^2 to e^6), good to about 0.5 mm on the earth.
  // Compatibility: the program's series, not a longer one or the exact arc (docs/compatibility.md).
  el.m0 = el.a * (1.0 - el.e2 / 4.0 - 3.0 * el.e4 / 64.0 - 5.0 * el.e6 / 256.0);
  el.m2 = el.a * 3.0 / 8.0 * (el.e2 + el.e4 / 4.0 + 15.0 * el.e6 / 128.0);
  el.m4 = el.a * 15.0 / 256.0 * (el.e4 + 3.0 * el.e6 / 4.0);
  el.m6 = el.a * 35.0 * el.e6 / 3072.0;
  return el;
}

namespace {

// Geocentric (X, Y, Z) back to geographic coordinates on an ellipsoid given by e^2 a, 1 - f and 1 / (1 - f).
ShiftResult FromGeocentric(const Geocentric& g, double e2a, double oneMinusF, double inverseOneMinusF,
                           double a, double e2, bool withHeight) noexcept {
  const LatitudeTangent tangent = GeodeticLatitudeTangent(g, e2a, oneMinusF, inverseOneMinusF);
  ShiftResult result;
  result.position.lon = GeodeticLongitude(g) * kRadToDeg;
  const double phi = GeodeticLatitude(g, tangent.numerator, tangent.denominator);
  result.position.lat = phi * kRadToDeg;
  if (withHeight) {
    const double s = std::sin(phi);
    result.height = g.z * s + tangent.p * std::cos(phi) - a * std::sqrt(1.0 - e2 * (s * s));
  }
  return result;
}

}  // namespace

ShiftResult ShiftWgsToUser(const DatumParameters& datum, const Ellipsoid& user, GeoPosition wgs,
                           double height, bool withHeight) noexcept {
  if (!withHeight) height = 0.0;
  return FromGeocentric(WgsToUserGeocentric(datum, wgs, height), user.e2a, user.oneMinusF,
                        user.inverseOneMinusF, user.a, user.e2, withHeight);
}

ShiftResult ShiftUserToWgs(const DatumParameters& datum, const Ellipsoid& user, GeoPosition position,
                           double height, bool withHeight) noexcept {
  if (!withHeight) height = 0.0;
  const Geocentric g = ToGeocentric(position.lat * kDegToRad, position.lon * kDegToRad, user.a, user.e2,
                                    height, datum.dx, datum.dy, datum.dz);
  return FromGeocentric(g, wgs84::kE2A, wgs84::kOneMinusF, wgs84::kInverseOneMinusF, wgs84::kA, wgs84::kE2,
                        withHeight);
}

}  // namespace trailmark::datums
