// The user datum: its ellipsoid, given as differences from WGS 84, and the three-parameter shift between
// WGS 84 and the user datum through geocentric cartesian coordinates.
#pragma once

#include "datums/geo_types.h"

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
