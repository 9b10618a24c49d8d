// The two plane projections on the user ellipsoid: a transverse Mercator grid (Redfearn's series) and a
// Lambert conformal conic with two standard parallels.
#pragma once

#include "datums/datum_shift.h"
#include "datums/geo_types.h"

namespace trailmark::datums {

// The six numbers of a grid definition, in the order of its text.
struct GridDefinition {
  double gridOrigin = 0.0;  // kept, used by nothing: northings count from the equator
  double centralMeridian = 0.0;
  double scaleNorth = 0.0;
  double scaleEast = 0.0;
  double falseNorthing = 0.0;
  double falseEasting = 0.0;
};

struct GridConstants {
  double lambda0 = 0.0;
  double b = 0.0;
  double n = 0.0;
  double n2 = 0.0;
  double n3 = 0.0;
  double n4 = 0.0;
  double rectifyingA = 0.0;  // the meridian quadrant's radius: a (1 - n)(1 - n^2)(1 + 9n^2/4 + 225n^4/64)
  double inverseRectifyingA = 0.0;
  double inverseScaleNorth = 0.0;
  double inverseScaleEast = 0.0;

  static GridConstants For(const GridDefinition& grid, const Ellipsoid& el) noexcept;
};

// Redfearn's series to the eighth power of the longitude difference; with the e^6 meridian arc the forward
// result is within about a millimetre of the exact projection up to 6 degrees from the central meridian.
PlanePosition GridForward(const GridDefinition& grid, const GridConstants& gc, const Ellipsoid& el,
                          GeoPosition position) noexcept;
// The inverse, from the footpoint latitude of the n-series rectifying latitude.
GeoPosition GridInverse(const GridDefinition& grid, const GridConstants& gc, const Ellipsoid& el,
                        PlanePosition plane) noexcept;

// The shift from WGS 84 (at height 0) to the user datum and the grid forward in one pass: the user position
// in degrees and its grid position. The grid takes the sine and cosine of the latitude from the tangent that
// the shift returns instead of from the degrees, so the results agree with `ShiftWgsToUser` then
// `GridForward` to a few units in the last place.
struct GridChain {
  GeoPosition user;
  PlanePosition plane;
};
GridChain ShiftAndGridForward(const DatumParameters& datum, const Ellipsoid& el, const GridDefinition& grid,
                              const GridConstants& gc, GeoPosition wgs) noexcept;

// The six numbers of a conic definition, in the order of its text.
struct ConicDefinition {
  double originLat = 0.0;
  double originLon = 0.0;
  double parallel1 = 0.0;
  double parallel2 = 0.0;
  double falseNorthing = 0.0;
  double falseEasting = 0.0;
};

struct ConicConstants {
  double sinPhi0 = 0.0;
  double sinPhi1 = 0.0;
  double sinPhi2 = 0.0;
  double m1 = 0.0;
  double m2 = 0.0;
  double t0 = 0.0;
  double t1 = 0.0;
  double t2 = 0.0;
  double n = 0.0;
  double bigF = 0.0;
  double rho0 = 0.0;

  static ConicConstants For(const ConicDefinition& conic, const Ellipsoid& el) noexcept;
  // False for equal (or mirrored) standard parallels and other degenerate definitions.
  bool IsFinite() const noexcept;
};

// Snyder's ellipsoidal Lambert conformal conic (USGS Professional Paper 1395, eq. 15-1 to 15-11); exact up to
// rounding; the inverse iterates the isometric latitude to 1e-10 radians.
PlanePosition ConicForward(const ConicDefinition& conic, const ConicConstants& cc, const Ellipsoid& el,
                           GeoPosition position) noexcept;
GeoPosition ConicInverse(const ConicDefinition& conic, const ConicConstants& cc, const Ellipsoid& el,
                         PlanePosition plane) noexcept;

}  // namespace trailmark::datums
