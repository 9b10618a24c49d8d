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

// Geocentric cartesian coordinates, metres.
struct Geocentric {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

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
  const double phi = wgs.lat * kDegToRad;
  const double lambda = wgs.lon * kDegToRad;
  const SineCosine latitude = SinCos(phi);
  const SineCosine longitude = SinCos(lambda);
  const double s = latitude.sin;
  // N = a / sqrt(w) as sqrt(w) a / w: the root and the division run side by side.
  const double w = 1.0 - wgs84::kE2 * (s * s);
  const double n = std::sqrt(w) * (wgs84::kA / w);
  const double p = latitude.cos * (n + height);
  return {longitude.cos * p - datum.dx, longitude.sin * p - datum.dy,
          (n * (1.0 - wgs84::kE2) + height) * s - datum.dz};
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
ShiftResult ShiftWgsToUser(const DatumParameters& datum, const Ellipsoid& user, GeoPosition wgs,
                           double height, bool withHeight) noexcept;

// The user datum to WGS 84, the mirror of `ShiftWgsToUser`.
ShiftResult ShiftUserToWgs(const DatumParameters& datum, const Ellipsoid& user, GeoPosition position,
                           double height, bool withHeight) noexcept;

}  // namespace trailmark::datums
