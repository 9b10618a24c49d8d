// The user datum: its ellipsoid, given as differences from WGS 84, and the three-parameter shift between
// WGS 84 and the user datum through geocentric cartesian coordinates.
#pragma once

#include <cmath>

#include "datums/geo_types.h"
#include "datums/trigonometry.h"

namespace trailmark::datums {

struct DatumParameters {
  double da = 0.0;  // a(WGS 84) - a(user), metres
  double df = 0.0;  // (f(WGS 84) - f(user)) * 1e4
  double dx = 0.0;  // WGS 84 X = user X + dx, likewise y and z, metres
  double dy = 0.0;
  double dz = 0.0;

  bool IsIdentity() const noexcept { return dx == 0.0 && dy == 0.0 && dz == 0.0 && da == 0.0 && df == 0.0; }
};

// The constants of the user ellipsoid that the shifts and projections use.
struct Ellipsoid {
  double a = 0.0;
  double inverseA = 0.0;
  double f = 0.0;
  double inverseF = 0.0;
  double oneMinusF = 0.0;
  double inverseOneMinusF = 0.0;
  double e2 = 0.0;
  double oneMinusE2 = 0.0;
  double inverseOneMinusE2 = 0.0;
  double e = 0.0;
  double e4 = 0.0;
  double e6 = 0.0;
  double e2a = 0.0;
  // Meridian arc series in e (to e^6): M = m0 phi - m2 sin 2phi + m4 sin 4phi - m6 sin 6phi.
  double m0 = 0.0;
  double m2 = 0.0;
  double m4 = 0.0;
  double m6 = 0.0;

  static Ellipsoid FromDifferences(double da, double df) noexcept;
  static Ellipsoid Wgs84() noexcept { return FromDifferences(0.0, 0.0); }
};

// Geocentric cartesian coordinates, metres, with the geographic position they were computed from (radians,
// with their sines and cosines): the way back measures its angles as small turns from there.
struct Geocentric {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double fromPhi = 0.0;
  double fromLambda = 0.0;
  SineCosine fromLatitude;
  SineCosine fromLongitude;
};

// The geocentric position of a geographic one (radians, with sines and cosines) on an ellipsoid given by a
// and e^2, at a height, translated by (dx, dy, dz).
[[gnu::always_inline]] inline Geocentric ToGeocentric(double phi, double lambda, double a, double e2,
                                                      double height, double dx, double dy,
                                                      double dz) noexcept {
  Geocentric g;
  g.fromPhi = phi;
  g.fromLambda = lambda;
  g.fromLatitude = SinCos(phi);
  g.fromLongitude = SinCos(lambda);
  const double s = g.fromLatitude.sin;
  // N = a / sqrt(w) as sqrt(w) a / w: the root and the division run side by side.
  const double w = 1.0 - (s * s) * e2;
  const double n = std::sqrt(w) * (a / w);
  const double p = g.fromLatitude.cos * (n + height);
  g.x = g.fromLongitude.cos * p + dx;
  g.y = g.fromLongitude.sin * p + dy;
  g.z = ((1.0 - e2) * n + height) * s + dz;
  return g;
}

// The angle of the direction (x, y), found as a small turn from a nearby angle `from` whose sine and cosine
// are known: the angle is from + atan delta with
//   delta = (y cos from - x sin from) / (x cos from + y sin from),
// and for |delta| <= 2^-10, atan delta = delta - delta^3/3 + delta^5/5 to 1e-22: one division instead of an
// arctangent. A datum shift turns the latitude and longitude by some 1e-5 radians. False where the turn is
// not small or not forward (the caller takes the arctangent then).
[[gnu::always_inline]] inline bool SmallTurn(double from, SineCosine trig, double y, double x,
                                             double& angle) noexcept {
  const double along = x * trig.cos + y * trig.sin;
  const double across = y * trig.cos - x * trig.sin;
  if (!(along > 0.0)) return false;
  const double delta = across / along;
  if (!(std::fabs(delta) <= 0x1p-10)) return false;
  const double delta2 = delta * delta;
  angle = from + (delta + delta * delta2 * (-0.33333333333333333 + 0.2 * delta2));
  return true;
}

// The geodetic latitude from its tangent y / x (x > 0 near any ellipsoid) and the longitude of the
// geocentric position, in radians.
[[gnu::always_inline]] inline double GeodeticLatitude(const Geocentric& g, double y, double x) noexcept {
  double phi;
  if (x > 0.0 && g.fromLatitude.cos > 0.0 && SmallTurn(g.fromPhi, g.fromLatitude, y, x, phi)) return phi;
  return AtanOfQuotient(y, x);
}
[[gnu::always_inline]] inline double GeodeticLongitude(const Geocentric& g) noexcept {
  // Starting within pi - 3e-3 of the prime meridian, a turn of at most 2^-10 stays within (-pi, pi), where
  // the four-quadrant arctangent answers.
  constexpr double kTurnLongitudeLimit = 3.1386;
  double lambda;
  if (std::fabs(g.fromLambda) <= kTurnLongitudeLimit &&
      SmallTurn(g.fromLambda, g.fromLongitude, g.y, g.x, lambda))
    return lambda;
  return Atan2(g.y, g.x);
}

// The tangent of the geodetic latitude of a geocentric position as a quotient, with the distance from the
// polar axis (p) and its square, as the closed-form return to geographic coordinates computes them.
struct LatitudeTangent {
  double numerator = 0.0;
  double denominator = 0.0;
  double p = 0.0;
  double p2 = 0.0;
};

// A WGS 84 position with its ellipsoidal height as a geocentric position of the user datum.
[[gnu::always_inline]] inline Geocentric WgsToUserGeocentric(const DatumParameters& datum, GeoPosition wgs,
                                                             double height) noexcept {
  return ToGeocentric(wgs.lat * kDegToRad, wgs.lon * kDegToRad, wgs84::kA, wgs84::kE2, height, -datum.dx,
                      -datum.dy, -datum.dz);
}

// Bowring-style single step on the ellipsoid given by e^2 a, 1 - f and 1 / (1 - f): with r the geocentric
// distance, u = (e^2 a / r + (1 - f)) Z, W^2 = u^2 + p^2 and k = e^2 a / W^3,
//   tan phi = (u^3 k / (1 - f) + Z) / ((1 - k p^2) p).
// Multiplied through by (W r)^3 the three divisions become one (left to the caller, as atan's argument):
//   tan phi = (e^2 a / (1 - f) v^3 + Z S^3) / ((S^3 - e^2 a p^2 r^3) p), v = u r, S = W r,
// which agrees to a few units in the last place. Its seventh powers of r would overflow or underflow far from
// the earth (r beyond 1e40 m or within 1e-40 m of the geocentre), where the three divisions are kept.
[[gnu::always_inline]] inline LatitudeTangent GeodeticLatitudeTangent(const Geocentric& g, double e2a,
                                                                      double oneMinusF,
                                                                      double inverseOneMinusF) noexcept {
  LatitudeTangent result;
  result.p2 = g.x * g.x + g.y * g.y;
  result.p = std::sqrt(result.p2);
  const double z2 = g.z * g.z;
  const double r2 = z2 + result.p2;
  const double r = std::sqrt(r2);
  if (r >= 1e-40 && r <= 1e40) {
    const double v = (e2a + oneMinusF * r) * g.z;
    // S^2 = v^2 + p^2 r^2, expanded so that only one product waits for the root of r^2. The result depends
    // on S only through terms of the order of e^2, so its rounding hardly shows.
    const double bigS2 =
        (e2a * e2a * z2 + (oneMinusF * oneMinusF * z2 + result.p2) * r2) + (2.0 * e2a * oneMinusF * z2) * r;
    const double bigS3 = std::sqrt(bigS2) * bigS2;
    result.numerator = (e2a * inverseOneMinusF) * (v * v * v) + g.z * bigS3;
    result.denominator = (bigS3 - e2a * result.p2 * (r2 * r)) * result.p;
    return result;
  }
  const double u = (e2a / r + oneMinusF) * g.z;
  const double w = std::sqrt(u * u + result.p2);
  const double k = e2a / (w * w * w);
  result.numerator = u * u * u * k * inverseOneMinusF + g.z;
  result.denominator = (1.0 - k * result.p2) * result.p;
  return result;
}

struct ShiftResult {
  GeoPosition position;
  double height = 0.0;  // only computed when asked for
};

// WGS 84 to the user datum. The geocentric position goes back to geographic coordinates in closed form (a
// Bowring-style single step, no iteration); near the surface it agrees with the exact inverse to about 1e-9
// degrees.
// Compatibility: the program's single step, not an exact inverse (docs/compatibility.md).
ShiftResult ShiftWgsToUser(const DatumParameters& datum, const Ellipsoid& user, GeoPosition wgs,
                           double height, bool withHeight) noexcept;

// The user datum to WGS 84, the mirror of `ShiftWgsToUser`.
ShiftResult ShiftUserToWgs(const DatumParameters& datum, const Ellipsoid& user, GeoPosition position,
                           double height, bool withHeight) noexcept;

}  // namespace trailmark::datums
