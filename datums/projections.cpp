#include "datums/projections.h"

#include <cmath>

namespace trailmark::datums {

namespace {

// The series divisors as the program stores them (as reciprocals, to 12 digits).
// Compatibility: kept instead of exact divisions, which would move grid results (docs/compatibility.md).
constexpr double kOver24 = 0.0416666666667;
constexpr double kOver720 = 0.00138888888889;
constexpr double kOver40320 = 2.48015873016e-05;
constexpr double kOver6 = 0.166666666666666;
constexpr double kOver6Inverse = 0.166666666667;  // the inverse series holds 1/6 one digit shorter
constexpr double kOver120 = 0.00833333333333;
constexpr double kOver5040 = 0.000198412698413;

// The one-pass grid squares the latitude tangent's numerator and denominator.
constexpr double kSmallestQuotientPart = 0x1p-400;
constexpr double kLargestQuotientPart = 0x1p400;

// The conformal latitude's isometric factor t = tan(pi/4 - phi/2) / ((1 - e sin phi) / (1 + e sin
// phi))^(e/2).
double IsometricT(double phi, double sinPhi, double e) noexcept {
  return std::tan(kQuarterPi - phi / 2.0) / std::pow((1.0 - e * sinPhi) / (1.0 + e * sinPhi), e / 2.0);
}

}  // namespace

GridConstants GridConstants::For(const GridDefinition& grid, const Ellipsoid& el) noexcept {
  GridConstants gc;
  gc.lambda0 = grid.centralMeridian * kDegToRad;
  gc.b = el.a * (1.0 - el.f);
  gc.n = (el.a - gc.b) / (el.a + gc.b);
  gc.n2 = gc.n * gc.n;
  gc.n3 = gc.n2 * gc.n;
  gc.n4 = gc.n2 * gc.n2;
  gc.rectifyingA = el.a * (1.0 - gc.n) * (1.0 - gc.n2) * (1.0 + 9.0 * gc.n2 / 4.0 + 225.0 * gc.n4 / 64.0);
  gc.inverseRectifyingA = 1.0 / gc.rectifyingA;
  gc.inverseScaleNorth = 1.0 / grid.scaleNorth;
  gc.inverseScaleEast = 1.0 / grid.scaleEast;
  return gc;
}

namespace {

// What the forward series needs of the latitude: phi in radians, its sine, cosine and squared tangent, the
// prime vertical radius nu = a / sqrt(w) and psi = w / (1 - e^2), with w = 1 - e^2 sin^2 phi.
struct GridLatitude {
  double phi = 0.0;
  double s = 0.0;
  double c = 0.0;
  double t2 = 0.0;
  double nu = 0.0;
  double psi = 0.0;
};

[[gnu::always_inline]] inline PlanePosition GridSeries(const GridDefinition& grid, const Ellipsoid& el,
                                                       const GridLatitude& latitude, double omega) noexcept {
  const double s = latitude.s;
  const double c = latitude.c;
  const double t2 = latitude.t2;
  const double t4 = t2 * t2;
  const double t6 = t4 * t2;
  const double nu = latitude.nu;
  const double psi = latitude.psi;
  const double psi2 = psi * psi;
  const double psi3 = psi2 * psi;
  const double psi4 = psi2 * psi2;

  const double sin2 = 2.0 * s * c;
  const double cos2 = c * c - s * s;
  const double meridian = el.m0 * latitude.phi - el.m2 * sin2 + el.m4 * 2.0 * sin2 * cos2 -
                          el.m6 * sin2 * (3.0 * (cos2 * cos2) - sin2 * sin2);

  const double o2 = omega * omega;
  const double o3 = o2 * omega;
  const double o4 = o2 * o2;
  const double o5 = o4 * omega;
  const double o6 = o4 * o2;
  const double o7 = o6 * omega;
  const double o8 = o4 * o4;
  const double c2 = c * c;
  const double c3 = c2 * c;
  const double c5 = c3 * c2;
  const double c7 = c5 * c2;

  const double northSeries = o2 * c / 2.0 + o4 * c3 * kOver24 * (4.0 * psi2 + psi - t2) +
                             o6 * c5 * kOver720 *
                                 (8.0 * psi4 * (11.0 - 24.0 * t2) - 28.0 * psi3 * (1.0 - 6.0 * t2) +
                                  psi2 * (1.0 - 32.0 * t2) - 2.0 * psi * t2 + t4) +
                             o8 * c7 * kOver40320 * (1385.0 - 3111.0 * t2 + 543.0 * t4 - t6);
  const double northing = meridian + nu * s * northSeries;

  const double eastSeries =
      omega * c + o3 * c3 * kOver6 * (psi - t2) +
      o5 * c5 * kOver120 * (4.0 * psi3 * (1.0 - 6.0 * t2) + psi2 * (1.0 + 8.0 * t2) - 2.0 * psi * t2 + t4) +
      o7 * c7 * kOver5040 * (61.0 - 479.0 * t2 + 179.0 * t4 - t6);
  const double easting = nu * eastSeries;

  return {northing * grid.scaleNorth + grid.falseNorthing, easting * grid.scaleEast + grid.falseEasting};
}

}  // namespace

PlanePosition GridForward(const GridDefinition& grid, const GridConstants& gc, const Ellipsoid& el,
                          GeoPosition position) noexcept {
  GridLatitude latitude;
  latitude.phi = position.lat * kDegToRad;
  latitude.s = std::sin(latitude.phi);
  latitude.c = std::cos(latitude.phi);
  const double tanPhi = latitude.s / latitude.c;
  latitude.t2 = tanPhi * tanPhi;
  const double w = 1.0 - el.e2 * (latitude.s * latitude.s);
  latitude.nu = el.a / std::sqrt(w);
  latitude.psi = w / (1.0 - el.e2);
  return GridSeries(grid, el, latitude, position.lon * kDegToRad - gc.lambda0);
}

GridChain ShiftAndGridForward(const DatumParameters& datum, const Ellipsoid& el, const GridDefinition& grid,
                              const GridConstants& gc, GeoPosition wgs) noexcept {
  const Geocentric g = WgsToUserGeocentric(datum, wgs, 0.0);
  GridChain result;
  // The longitude does not wait for the latitude's chain of roots and divisions: it goes first.
  result.user.lon = GeodeticLongitude(g) * kRadToDeg;
  const LatitudeTangent tangent = GeodeticLatitudeTangent(g, el.e2a, el.oneMinusF, el.inverseOneMinusF);
  const double y = tangent.numerator;
  const double x = tangent.denominator;
  result.user.lat = GeodeticLatitude(g, y, x) * kRadToDeg;
  // Where the squares below would leave the range (and for a negative or vanishing denominator, far from any
  // ellipsoid): the step-by-step way.
  if (!(x >= kSmallestQuotientPart && x <= kLargestQuotientPart && std::fabs(y) <= kLargestQuotientPart)) {
    result.plane = GridForward(grid, gc, el, result.user);
    return result;
  }
  // tan phi = y / x with x > 0, so cos phi = x / h and sin phi = y / h with h^2 = x^2 + y^2; and
  // w = 1 - e^2 sin^2 phi = g^2 / h^2 with g^2 = x^2 + (1 - e^2) y^2, so nu = a h / g and
  // psi = w / (1 - e^2). The roots and the reciprocals of their squares run side by side.
  const double h2 = x * x + y * y;
  const double g2 = x * x + el.oneMinusE2 * (y * y);
  const double h = std::sqrt(h2);
  const double gRoot = std::sqrt(g2);
  const double inverseH2 = 1.0 / h2;
  const double inverseG2 = 1.0 / g2;
  const double q = y / x;
  const double inverseH = h * inverseH2;
  GridLatitude latitude;
  latitude.c = x * inverseH;
  latitude.s = y * inverseH;
  latitude.t2 = q * q;
  latitude.nu = el.a * h * inverseG2 * gRoot;
  latitude.psi = g2 * inverseH2 * el.inverseOneMinusE2;
  latitude.phi = result.user.lat * kDegToRad;  // the latitude as reported, as the step-by-step way takes it
  result.plane = GridSeries(grid, el, latitude, result.user.lon * kDegToRad - gc.lambda0);
  return result;
}

GeoPosition GridInverse(const GridDefinition& grid, const GridConstants& gc, const Ellipsoid& el,
                        PlanePosition plane) noexcept {
  const double sigma = (plane.northing - grid.falseNorthing) * gc.inverseScaleNorth * gc.inverseRectifyingA;
  const double bigS = std::sin(2.0 * sigma);
  const double bigC = std::cos(2.0 * sigma);
  // Footpoint latitude: sigma + (3n/2 - 27n^3/32) sin 2s + (21n^2/16 - 55n^4/32) sin 4s + 151n^3/96 sin 6s
  // + 1097n^4/512 sin 8s.
  // Compatibility: 151/96 as the program's 12 digits, 1.57291666667 (docs/compatibility.md).
  const double phi1 = sigma + (1.5 * gc.n - 0.84375 * gc.n3) * bigS +
                      (1.3125 * gc.n2 - 1.71875 * gc.n4) * 2.0 * bigS * bigC +
                      1.57291666667 * gc.n3 * bigS * (3.0 * (bigC * bigC) - bigS * bigS) +
                      2.142578125 * gc.n4 * 2.0 * (bigC * bigC - bigS * bigS) * 2.0 * bigS * bigC;

  const double sinPhi1 = std::sin(phi1);
  const double cosPhi1 = std::cos(phi1);
  const double t = sinPhi1 / cosPhi1;
  const double t2 = t * t;
  const double t4 = t2 * t2;
  const double t6 = t4 * t2;
  const double w = 1.0 - el.e2 * (sinPhi1 * sinPhi1);
  const double psi = w / (1.0 - el.e2);
  const double psi2 = psi * psi;
  const double psi3 = psi2 * psi;
  const double psi4 = psi2 * psi2;

  const double x = std::sqrt(w) * (plane.easting - grid.falseEasting) * gc.inverseScaleEast * el.inverseA;
  const double x2 = x * x;
  const double x3 = x2 * x;
  const double x5 = x3 * x2;
  const double x7 = x5 * x2;

  const double latSeries =
      -x / 2.0 + x3 * kOver24 * (12.0 * t2 + 9.0 * psi * (1.0 - t2) - 4.0 * psi2) -
      x5 * kOver720 *
          (360.0 * t4 + 180.0 * psi * (5.0 * t2 - 3.0 * t4) + 15.0 * psi2 * (15.0 - 98.0 * t2 + 15.0 * t4) +
           8.0 * psi4 * (11.0 - 24.0 * t2) - 12.0 * psi3 * (21.0 - 71.0 * t2)) +
      x7 * kOver40320 * (1385.0 + 3633.0 * t2 + 4095.0 * t4 + 1575.0 * t6);
  const double lat = phi1 + t * psi * x * latSeries;

  const double lonSeries =
      x - x3 * kOver6Inverse * (2.0 * t2 + psi) +
      x5 * kOver120 *
          (24.0 * t4 + 72.0 * psi * t2 + (9.0 - 68.0 * t2) * psi2 - 4.0 * (1.0 - 6.0 * t2) * psi3) -
      x7 * kOver5040 * (61.0 + 662.0 * t2 + 1320.0 * t4 + 720.0 * t6);
  const double lon = gc.lambda0 + (1.0 / cosPhi1) * lonSeries;

  return {lat * kRadToDeg, lon * kRadToDeg};
}

ConicConstants ConicConstants::For(const ConicDefinition& conic, const Ellipsoid& el) noexcept {
  ConicConstants cc;
  const double phi0 = conic.originLat * kDegToRad;
  const double phi1 = conic.parallel1 * kDegToRad;
  const double phi2 = conic.parallel2 * kDegToRad;
  cc.sinPhi0 = std::sin(phi0);
  cc.sinPhi1 = std::sin(phi1);
  cc.sinPhi2 = std::sin(phi2);
  cc.m1 = std::cos(phi1) / std::sqrt(1.0 - el.e2 * (cc.sinPhi1 * cc.sinPhi1));
  cc.m2 = std::cos(phi2) / std::sqrt(1.0 - el.e2 * (cc.sinPhi2 * cc.sinPhi2));
  cc.t0 = IsometricT(phi0, cc.sinPhi0, el.e);
  cc.t1 = IsometricT(phi1, cc.sinPhi1, el.e);
  cc.t2 = IsometricT(phi2, cc.sinPhi2, el.e);
  cc.n = (std::log(cc.m1) - std::log(cc.m2)) / (std::log(cc.t1) - std::log(cc.t2));
  cc.bigF = cc.m1 / (cc.n * std::pow(cc.t1, cc.n));
  cc.rho0 = el.a * cc.bigF * std::pow(cc.t0, cc.n);
  return cc;
}

bool ConicConstants::IsFinite() const noexcept {
  return std::isfinite(n) && n != 0.0 && std::isfinite(bigF) && bigF != 0.0 && std::isfinite(rho0) &&
         std::isfinite(1.0 / n);
}

PlanePosition ConicForward(const ConicDefinition& conic, const ConicConstants& cc, const Ellipsoid& el,
                           GeoPosition position) noexcept {
  const double phi = position.lat * kDegToRad;
  const double s = std::sin(phi);
  const double t = IsometricT(phi, s, el.e);
  const double rho = el.a * cc.bigF * std::pow(t, cc.n);
  const double theta = cc.n * ((position.lon - conic.originLon) * kDegToRad);
  return {conic.falseNorthing + cc.rho0 - rho * std::cos(theta), rho * std::sin(theta) + conic.falseEasting};
}

GeoPosition ConicInverse(const ConicDefinition& conic, const ConicConstants& cc, const Ellipsoid& el,
                         PlanePosition plane) noexcept {
  const double y = cc.rho0 - (plane.northing - conic.falseNorthing);
  const double x = plane.easting - conic.falseEasting;
  double theta;
  double rho = std::sqrt(x * x + y * y);
  if (cc.n < 0.0) {
    theta = std::atan2(-x, -y);
    rho = -rho;
  } else {
    theta = std::atan2(x, y);
  }
  const double t = std::pow((rho * el.inverseA) / cc.bigF, 1.0 / cc.n);
  double phi = kHalfPi - 2.0 * std::atan(t);
  const double halfE = el.e / 2.0;
  for (int i = 0; i < 15; ++i) {
    const double s = std::sin(phi);
    const double next = kHalfPi - 2.0 * std::atan(t * std::pow((1.0 - el.e * s) / (1.0 + el.e * s), halfE));
    const double delta = next - phi;
    phi = phi + delta;
    if (std::fabs(delta) <= 1e-10) break;
  }
  return {phi * kRadToDeg, theta * kRadToDeg / cc.n + conic.originLon};
}

}  // namespace trailmark::datums
