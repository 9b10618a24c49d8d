// The shifts and projections against PROJ's exact transformations on thousands of seeded random points.
// Each test prints its worst differences ("worst: ..."); docs/accuracy.md publishes them, measured with
//   build/bin/datums_proj_test --gtest_filter='ProjComparison*'
#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "datums/datum_shift.h"
#include "datums/definitions.h"
#include "datums/geo_engine.h"
#include "datums/projections.h"

namespace trailmark::datums {
namespace {

// Points per definition, not per test: a test that loops over three datums, grids or conics checks
// 15,000.
constexpr int kPoints = 5000;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180.0;
// Degrees of latitude or longitude as metres on the ground, for the inverse projections.
constexpr double kMetresPerDegree = 6378137.0 * kRadiansPerDegree;

// Seventeen significant digits bring a double back exactly, so PROJ works with the same parameters
// as the engine and no difference comes from the text. The longest result, with sign, point and
// exponent, is 24 characters and fits the buffer.
std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Starts with a space so that it can be appended straight after another argument. PROJ's +rf is
// the inverse flattening, hence inverseF and not the flattening itself.
std::string EllipsoidArguments(const Ellipsoid& el) {
  return " +a=" + Number(el.a) + " +rf=" + Number(el.inverseF);
}

// One PROJ transformation, radians in and out for geographic coordinates.
class ProjTransform {
 public:
  // proj_create returns null for a definition it cannot use, so each test asserts Valid() before
  // the first transformation.
  explicit ProjTransform(const std::string& definition)
      : context_(proj_context_create(), &proj_context_destroy),
        pj_(proj_create(context_.get(), definition.c_str()), &proj_destroy) {}

  bool Valid() const { return pj_ != nullptr; }
  // PROJ takes x before y: longitude before latitude, and easting before northing, the reverse of
  // the order in GeoPosition and PlanePosition. Swapped arguments would still compile.
  PJ_COORD Forward(double x, double y, double z = 0.0) {
    return proj_trans(pj_.get(), PJ_FWD, proj_coord(x, y, z, 0));
  }
  // For a pipeline this runs the steps backwards, so one definition serves both directions.
  PJ_COORD Inverse(double x, double y, double z = 0.0) {
    return proj_trans(pj_.get(), PJ_INV, proj_coord(x, y, z, 0));
  }

 private:
  // Must stay declared before pj_: members are initialised in this order and destroyed in reverse,
  // and the transformation needs its context for as long as it lives.
  std::unique_ptr<PJ_CONTEXT, decltype(&proj_context_destroy)> context_;
  std::unique_ptr<PJ, decltype(&proj_destroy)> pj_;
};

// Wraps the difference into -180..180 first. For 179.9999 and -179.9999 the plain difference is
// 359.9998, while the remainder gives the true 0.0002.
double LongitudeDifference(double a, double b) {
  return std::fabs(std::remainder(a - b, 360.0));
}

// The larger of the two differences in degrees. Longitude is not scaled by latitude, so near the
// poles this is stricter than a distance on the ground.
double AngleDifference(GeoPosition a, GeoPosition b) {
  return std::max(std::fabs(a.lat - b.lat), LongitudeDifference(a.lon, b.lon));
}

// A spherical approximation, good enough for the tiny gaps measured here. A degree north counts as
// about 111,319 m; a degree east shrinks with the cosine of the latitude, to about 55,660 m at 60
// degrees.
double GroundDifference(GeoPosition a, GeoPosition b) {
  const double north = (a.lat - b.lat) * kMetresPerDegree;
  const double east =
      std::remainder(a.lon - b.lon, 360.0) * kMetresPerDegree * std::cos(a.lat * kRadiansPerDegree);
  return std::hypot(north, east);
}

struct DatumCase {
  const char* definition;
};

// Krassovsky (the example), International 1924 and Clarke 1866, with their usual translations.
const DatumCase kDatums[] = {
    {"Pulkovo CZ;-108;0.0048076;23;-124;-84"},
    {"European 1950;-251;-0.14192702;-87;-98;-121"},
    {"North American 1927;-69.4;-0.37264639;-8;160;176"},
};

TEST(ProjComparison, DatumShiftsMatchTheGeocentricTranslation) {
  double worstToUser = 0.0, worstToWgs = 0.0, worstTrip = 0.0, worstTripWithHeight = 0.0;
  // The fixed seed repeats the same points on each run with the same standard library. The
  // generator sits outside the loop, so each datum gets different points.
  std::mt19937_64 random(19420815);
  // Stops a degree short of the poles, where a tiny shift on the ground turns into a large change
  // of longitude.
  std::uniform_real_distribution<double> latitude(-89.0, 89.0), longitude(-180.0, 180.0);
  for (const DatumCase& c : kDatums) {
    const DatumParameters datum = ParseDatumDefinition(c.definition).value();
    // The differences are WGS 84 minus user: da = -108 gives 6378137 + 108 = 6378245 m, the
    // semi-major axis of Krassovsky.
    const Ellipsoid user = Ellipsoid::FromDifferences(datum.da, datum.df);
    // WGS 84 X = user X + dx: from WGS 84 the translation is -dx, -dy, -dz.
    ProjTransform proj("+proj=pipeline +step +proj=cart +ellps=WGS84 +step +proj=helmert +x=" +
                       Number(-datum.dx) + " +y=" + Number(-datum.dy) + " +z=" + Number(-datum.dz) +
                       " +step +inv +proj=cart" + EllipsoidArguments(user));
    ASSERT_TRUE(proj.Valid()) << c.definition;
    GeoEngine engine;
    // The engine parses the same text as `datum` above. It serves the shifts without height, while
    // `datum` and `user` go to the shift functions that carry one.
    engine.SetDatum(c.definition);
    double datumTrip = 0.0;
    double datumTripMetres = 0.0;
    for (int i = 0; i < kPoints; ++i) {
      // Braces evaluate from left to right, so latitude is drawn before longitude; as function
      // arguments the order would be open and the points could change with the compiler.
      const GeoPosition wgs{latitude(random), longitude(random)};
      const GeoPosition mine = engine.ShiftToUser(wgs);
      const PJ_COORD theirs = proj.Forward(wgs.lon * kRadiansPerDegree, wgs.lat * kRadiansPerDegree);
      const double toUser =
          AngleDifference(mine, {theirs.lpz.phi / kRadiansPerDegree, theirs.lpz.lam / kRadiansPerDegree});
      worstToUser = std::max(worstToUser, toUser);
      // 1e-8 degrees of latitude is about 1.1 mm on the ground.
      EXPECT_LT(toUser, 1e-8) << c.definition << " at " << wgs.lat << ", " << wgs.lon;

      const GeoPosition back = engine.ShiftToWgs(mine);
      // Starts from our own user position, not PROJ's, so both sides convert the same point and
      // the difference on the way there is not counted again. The height is the default 0, as in
      // ShiftToWgs.
      const PJ_COORD theirsBack = proj.Inverse(mine.lon * kRadiansPerDegree, mine.lat * kRadiansPerDegree);
      const double toWgs = AngleDifference(
          back, {theirsBack.lpz.phi / kRadiansPerDegree, theirsBack.lpz.lam / kRadiansPerDegree});
      worstToWgs = std::max(worstToWgs, toWgs);
      EXPECT_LT(toWgs, 1e-8) << c.definition << " at " << mine.lat << ", " << mine.lon;

      // The procedures shift without heights: the user point is put on its own ellipsoid, so the way back
      // lands metres of height away, which moves it by millimetres. With the height carried the trip closes.
      datumTrip = std::max(datumTrip, AngleDifference(back, wgs));
      datumTripMetres = std::max(datumTripMetres, GroundDifference(back, wgs));
      // The height that comes out of this shift has to go into the next one; that is what closes
      // the trip, to 2e-8 degrees and a millimetre of height.
      const ShiftResult withHeight = ShiftWgsToUser(datum, user, wgs, 0.0, true);
      const ShiftResult closed = ShiftUserToWgs(datum, user, withHeight.position, withHeight.height, true);
      const double trip = AngleDifference(closed.position, wgs);
      worstTripWithHeight = std::max(worstTripWithHeight, trip);
      EXPECT_LT(trip, 2e-8) << c.definition << " at " << wgs.lat << ", " << wgs.lon;
      EXPECT_NEAR(closed.height, 0.0, 1e-3);
    }
    std::printf("worst: round trip without height for \"%s\" %.3g deg, %.3g m on the ground\n", c.definition,
                datumTrip, datumTripMetres);
    worstTrip = std::max(worstTrip, datumTrip);
  }
  EXPECT_LT(worstTrip, 1e-5);  // a few millimetres for translations of some hundred metres
  std::printf(
      "worst: shift WGS84->user %.3g deg, user->WGS84 %.3g deg, round trip without height %.3g deg, "
      "with height %.3g deg\n",
      worstToUser, worstToWgs, worstTrip, worstTripWithHeight);
}

// One projection point against PROJ: forward within `forwardTolerance` metres, inverse within 1 mm on the
// ground, our own round trip within 2e-8 degrees; keeps the worst of each.
struct ProjectionWorst {
  // These start at zero and can only grow, so one object passed through several definitions ends
  // with the worst over all of them.
  double forward = 0.0, inverse = 0.0, trip = 0.0;

  void Check(const GeoEngine& engine, ProjTransform& proj, GeoPosition user, const char* label,
             double forwardTolerance) {
    // value() throws if the engine has no projection, so the grid or conic must be set before the
    // first check. The same two engine calls serve both kinds of projection.
    const PlanePosition mine = engine.UserToGrid(user).value();
    const PJ_COORD theirs = proj.Forward(user.lon * kRadiansPerDegree, user.lat * kRadiansPerDegree);
    const double forwardDifference = std::hypot(mine.northing - theirs.xy.y, mine.easting - theirs.xy.x);
    forward = std::max(forward, forwardDifference);
    EXPECT_LT(forwardDifference, forwardTolerance) << label << " at " << user.lat << ", " << user.lon;

    const GeoPosition back = engine.GridToUser(mine).value();
    // Both inverses start from our own plane position, so the forward difference does not leak
    // into the inverse one.
    const PJ_COORD theirsBack = proj.Inverse(mine.easting, mine.northing);
    const double inverseDifference = GroundDifference(
        back, {theirsBack.lp.phi / kRadiansPerDegree, theirsBack.lp.lam / kRadiansPerDegree});
    inverse = std::max(inverse, inverseDifference);
    EXPECT_LT(inverseDifference, 1e-3) << label << " at " << mine.northing << ", " << mine.easting;

    const double tripDifference = AngleDifference(back, user);
    trip = std::max(trip, tripDifference);
    EXPECT_LT(tripDifference, 2e-8) << label << " at " << user.lat << ", " << user.lon;
  }

  void Print(const char* what) const {
    std::printf("worst: %s forward %.3g m, inverse %.3g m, round trip %.3g deg\n", what, forward, inverse,
                trip);
  }
};

struct GridCase {
  const char* datum;
  const char* grid;
};

// The last grid has 0 as its second scale. PROJ gets a single +k, the 0.9996 of scaleNorth, so the
// test passes only if the engine scales eastings by 0.9996 there too.
const GridCase kGrids[] = {
    {"Pulkovo CZ;-108;0.0048076;23;-124;-84", "S-1942 CZ;0;15;1;1;0;3500000"},
    {"WGS 84;0;0;0;0;0", "UTM 33;0;15;0.9996;0.9996;0;500000"},
    {"European 1950;-251;-0.14192702;-87;-98;-121", "ED50 UTM 31;0;3;0.9996;0;0;500000"},
};

TEST(ProjComparison, TransverseMercatorMatchesTmercWithinSixDegrees) {
  ProjectionWorst worst;
  std::mt19937_64 random(3500000);
  std::uniform_real_distribution<double> latitude(0.0, 80.0), offset(-6.0, 6.0);
  for (const GridCase& c : kGrids) {
    GeoEngine engine;
    engine.SetDatum(c.datum);
    engine.SetGrid(c.grid);
    const GridDefinition& g = engine.Grid();
    // Built from the engine's parsed values, and after SetDatum, because UserEllipsoid() depends
    // on the datum in force.
    ProjTransform proj("+proj=tmerc +lat_0=0 +lon_0=" + Number(g.centralMeridian) +
                       " +k=" + Number(g.scaleNorth) + " +x_0=" + Number(g.falseEasting) +
                       " +y_0=" + Number(g.falseNorthing) + EllipsoidArguments(engine.UserEllipsoid()));
    ASSERT_TRUE(proj.Valid()) << c.grid;
    for (int i = 0; i < kPoints; ++i) {
      const GeoPosition user{latitude(random), g.centralMeridian + offset(random)};
      worst.Check(engine, proj, user, c.grid, 1.5e-3);
    }
  }
  worst.Print("grid");
}

struct ConicCase {
  const char* datum;
  const char* conic;
};

// The Australian case has both parallels and its origin south of the equator, which turns the cone
// the other way up.
const ConicCase kConics[] = {
    {"Pulkovo CZ;-108;0.0048076;23;-124;-84", "Lambert CZ;49.5;15;48;51;0;0"},
    {"WGS 84;0;0;0;0;0", "Australia;-30;140;-20;-40;1000000;2000000"},
    {"North American 1927;-69.4;-0.37264639;-8;160;176", "Texas;31.1666666667;-100;27.5;35;0;1000000"},
};

TEST(ProjComparison, LambertConicMatchesLcc) {
  ProjectionWorst worst;
  std::mt19937_64 random(4005);
  std::uniform_real_distribution<double> latitudeOffset(-15.0, 15.0), longitudeOffset(-20.0, 20.0);
  for (const ConicCase& c : kConics) {
    GeoEngine engine;
    engine.SetDatum(c.datum);
    engine.SetConic(c.conic);
    // SetConic gives no result to check here, so a refused definition has to be caught through
    // ConicSet() before its fields are used.
    ASSERT_TRUE(engine.ConicSet()) << c.conic;
    const ConicDefinition& k = engine.Conic();
    ProjTransform proj("+proj=lcc +lat_0=" + Number(k.originLat) + " +lon_0=" + Number(k.originLon) +
                       " +lat_1=" + Number(k.parallel1) + " +lat_2=" + Number(k.parallel2) +
                       " +x_0=" + Number(k.falseEasting) + " +y_0=" + Number(k.falseNorthing) +
                       EllipsoidArguments(engine.UserEllipsoid()));
    ASSERT_TRUE(proj.Valid()) << c.conic;
    // Latitudes are spread around the middle of the parallels, not around the origin: for 48 and
    // 51 they run from 34.5 to 64.5.
    const double middle = (k.parallel1 + k.parallel2) / 2.0;
    for (int i = 0; i < kPoints; ++i) {
      const GeoPosition user{middle + latitudeOffset(random), k.originLon + longitudeOffset(random)};
      worst.Check(engine, proj, user, c.conic, 1e-3);
    }
  }
  worst.Print("conic");
}

TEST(ProjComparison, WgsToGridMatchesTheWholePipeline) {
  // The benchmarked conversion: WGS 84 geographic to cartesian, translation, Krassovsky geographic, tmerc.
  GeoEngine engine;
  engine.SetDatum("Pulkovo CZ;-108;0.0048076;23;-124;-84");
  engine.SetGrid("S-1942 CZ;0;15;1;1;0;3500000");
  // The translation is the datum's 23, -124, -84 with the signs turned, since the pipeline goes
  // from WGS 84 to the user datum. The inverse cart step hands radians straight to tmerc, so no
  // unit conversion stands between them.
  ProjTransform proj(
      "+proj=pipeline +step +proj=cart +ellps=WGS84 +step +proj=helmert +x=-23 +y=124 +z=84 +step +inv "
      "+proj=cart" +
      EllipsoidArguments(engine.UserEllipsoid()) +
      " +step +proj=tmerc +lat_0=0 +lon_0=15 +k=1 +x_0=3500000 +y_0=0" +
      EllipsoidArguments(engine.UserEllipsoid()));
  ASSERT_TRUE(proj.Valid());
  std::mt19937_64 random(1942);
  std::uniform_real_distribution<double> latitude(0.0, 80.0), offset(-6.0, 6.0);
  double worst = 0.0;
  for (int i = 0; i < kPoints; ++i) {
    GeoPosition position{latitude(random), 15.0 + offset(random)};
    const PJ_COORD theirs = proj.Forward(position.lon * kRadiansPerDegree, position.lat * kRadiansPerDegree);
    // One engine call does both the shift and the projection. The limit below is the 1.5 mm of the
    // grid test, so the shift gets no extra allowance.
    const PlanePosition mine = engine.WgsToGrid(position).value();
    const double difference = std::hypot(mine.northing - theirs.xy.y, mine.easting - theirs.xy.x);
    worst = std::max(worst, difference);
    EXPECT_LT(difference, 1.5e-3);
  }
  std::printf("worst: WgsToGrid against the PROJ pipeline %.3g m\n", worst);
}

}  // namespace
}  // namespace trailmark::datums
