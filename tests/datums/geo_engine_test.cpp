// GeoEngine on its own: the worked example, the reset rules, definitions, projections, calibration, zoom,
// statistics, distances, the odometer and speed.
#include "datums/geo_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "datums/definitions.h"
#include "tests/datums/datum_examples.h"

namespace trailmark::datums {
namespace {

using namespace testing;  // the example constants

// A double holds 2^31 - 1 exactly, so kIntMax + 10.0 and -kIntMax - 1.0 in the pixel tests are
// exact values just past, or exactly on, the ends of the 32-bit range.
constexpr double kIntMax = 2147483647.0;

// Sets the datum first and then the grid, but results do not hang on that order:
// ANewDatumChangesTheGridResults sets them the other way round and reaches the same northing.
void UseExampleDatumAndGrid(GeoEngine& engine) {
  engine.SetDatum(kPulkovoDatum);
  engine.SetGrid(kS42Grid);
}

// Leaves the engine with datum, grid, three points, a plane model and zoom 2/1, the state the
// worked example needs. The ASSERT returns from this helper alone, so after a failed calibration
// the zoom stays unset while the calling test runs on.
void CalibrateExample(GeoEngine& engine) {
  UseExampleDatumAndGrid(engine);
  for (const ReferencePoint& p : kReferencePoints)
    engine.AddCalibrationPoint(p.pixelX, p.pixelY, p.northing, p.easting);
  // Both kinds are 2 because the points are given as northing and easting and the model is to work
  // in the same plane coordinates; no point has to pass through the projection.
  ASSERT_TRUE(engine.Calibrate(2, 2));
  engine.SetZoom(2, 1);
}

// One row of a comparison table. The tolerance is absolute and in the unit of the value, so
// degrees, metres and pixels can stand in one table.
struct Expectation {
  const char* what;
  double got;
  double expected;
  double tolerance;
};

// Uses EXPECT rather than ASSERT so that one bad row does not hide the rows after it. A NaN result
// fails too, since its distance from the expected value compares as not within the tolerance.
void ExpectAll(const std::vector<Expectation>& table) {
  for (const Expectation& e : table) EXPECT_NEAR(e.got, e.expected, e.tolerance) << e.what;
}

// Checks each step alone (shift both ways, projection both ways) and then the two combined paths
// from a display pixel and from a WGS 84 position. When a combined row fails, the single-step rows
// show which step is at fault.
TEST(GeoEngineExample, ShiftsProjectionsAndCalibrationReproduceTheWorkedExample) {
  GeoEngine engine;
  CalibrateExample(engine);
  const GeoPosition toWgs = engine.ShiftToWgs({kUserLat, kUserLon});
  const GeoPosition toUser = engine.ShiftToUser({kWgsLat, kWgsLon});
  const PlanePosition grid = engine.UserToGrid({kUserLat, kUserLon}).value();
  const GeoPosition fromGrid = engine.GridToUser({kNorthing, kEasting}).value();
  const PixelConversion all = engine.DisplayToAll(kDisplayX, kDisplayY);
  const WgsConversion back = engine.WgsToAllDisplay({kWgsLat, kWgsLon});
  // The table below dereferences these optionals while it is being built, so they must be checked
  // before it.
  ASSERT_TRUE(all.user && all.plane && all.wgs);
  ASSERT_TRUE(back.plane && back.pixel);
  // The last two rows allow 2 display pixels because the engine rounds to whole map pixels first.
  // At zoom 2/1 one map pixel is two display pixels, so a value truncated to 27899 instead of
  // 27900 shows as 55798 against 55800.
  ExpectAll({
      {"ShiftToWgs lat", toWgs.lat, kWgsLat, kDegreeTolerance},
      {"ShiftToWgs lon", toWgs.lon, kWgsLon, kDegreeTolerance},
      {"ShiftToUser lat", toUser.lat, kUserLat, kDegreeTolerance},
      {"ShiftToUser lon", toUser.lon, kUserLon, kDegreeTolerance},
      {"UserToGrid northing", grid.northing, kNorthing, kMetreTolerance},
      {"UserToGrid easting", grid.easting, kEasting, kMetreTolerance},
      {"GridToUser lat", fromGrid.lat, kUserLat, kDegreeTolerance},
      {"GridToUser lon", fromGrid.lon, kUserLon, kDegreeTolerance},
      {"DisplayToAll user lat", all.user->lat, kUserLat, kDegreeTolerance},
      {"DisplayToAll user lon", all.user->lon, kUserLon, kDegreeTolerance},
      {"DisplayToAll northing", all.plane->northing, kNorthing, kMetreTolerance},
      {"DisplayToAll easting", all.plane->easting, kEasting, kMetreTolerance},
      {"DisplayToAll WGS lat", all.wgs->lat, kWgsLat, kDegreeTolerance},
      {"DisplayToAll WGS lon", all.wgs->lon, kWgsLon, kDegreeTolerance},
      {"WgsToAllDisplay user lat", back.user.lat, kUserLat, kDegreeTolerance},
      {"WgsToAllDisplay user lon", back.user.lon, kUserLon, kDegreeTolerance},
      {"WgsToAllDisplay northing", back.plane->northing, kNorthing, kMetreTolerance},
      {"WgsToAllDisplay easting", back.plane->easting, kEasting, kMetreTolerance},
      {"WgsToAllDisplay pixel x", static_cast<double>(back.pixel->x), kDisplayX, 2.0},
      {"WgsToAllDisplay pixel y", static_cast<double>(back.pixel->y), kDisplayY, 2.0},
  });
}

TEST(GeoEngineExample, ThePixelPathGivesTheExampleToItsLastPrintedDigit) {
  // The example's figures are the program's own output; the calibration, the grid inverse and the shift
  // reproduce all fifteen printed digits.
  GeoEngine engine;
  CalibrateExample(engine);
  // At zoom 2/1 the display pixel (55800, 8692) is map pixel (27900, 4346) with nothing lost in
  // the division, so the input of this path is exact. That is what makes the tight bounds below
  // possible.
  const PixelConversion all = engine.DisplayToAll(kDisplayX, kDisplayY);
  // The bounds are one unit in the last printed digit: the example gives latitude and longitude
  // with 13 decimals and the metres with 8.
  EXPECT_NEAR(all.user->lat, kUserLat, 1e-13);
  EXPECT_NEAR(all.user->lon, kUserLon, 1e-13);
  EXPECT_NEAR(all.plane->northing, kNorthing, 1e-8);
  EXPECT_NEAR(all.plane->easting, kEasting, 1e-8);
  EXPECT_NEAR(all.wgs->lat, kWgsLat, 1e-13);
  EXPECT_NEAR(all.wgs->lon, kWgsLon, 1e-13);
}

// --- Datum
// ---------------------------------------------------------------------------------------------------

TEST(GeoEngineDatum, WithoutADatumTheShiftsCopyTheirInputAndTheGridUsesWgs84) {
  // Two engines that must behave alike: one that was never given a datum and one given a datum of
  // five zeros.
  GeoEngine unset;
  GeoEngine identity;
  // A datum may have an empty name, unlike a grid, whose parser refuses one. The five zeros count
  // as a datum that is set, though it changes nothing.
  identity.SetDatum(";0;0;0;0;0");
  ASSERT_TRUE(identity.DatumSet());
  for (GeoEngine* engine : {&unset, &identity}) {
    // Longitude 200.5 shows that the input is copied and not computed: a real shift would bring it
    // back into -180 to 180, as LongitudesAreTakenOverTheWholeCircle expects.
    const GeoPosition u = engine->ShiftToUser({48.25, 200.5});
    EXPECT_EQ(u.lat, 48.25);
    EXPECT_EQ(u.lon, 200.5);
    const GeoPosition w = engine->ShiftToWgs({-12.5, 7.25});
    EXPECT_EQ(w.lat, -12.5);
    EXPECT_EQ(w.lon, 7.25);
    EXPECT_EQ(engine->UserEllipsoid().a, 6378137.0);
    engine->SetGrid(kS42Grid);
  }
  // The grid was set on both engines at the end of the loop, after the shifts, so this compares
  // the projection on the default ellipsoid with the one on an explicitly zero datum, bit for bit.
  const PlanePosition a = unset.UserToGrid({50.0, 16.0}).value();
  const PlanePosition b = identity.UserToGrid({50.0, 16.0}).value();
  EXPECT_EQ(a.northing, b.northing);
  EXPECT_EQ(a.easting, b.easting);
  GeoEngine krassovsky;
  krassovsky.SetDatum(kPulkovoDatum);
  krassovsky.SetGrid(kS42Grid);
  // Guards against a grid that ignores the datum's ellipsoid. The axis is 108 m longer, which
  // alone stretches the meridian arc of about 5540 km up to 50 N by some 94 m, well above the 50 m
  // asked for.
  EXPECT_GT(std::fabs(krassovsky.UserToGrid({50.0, 16.0})->northing - a.northing), 50.0);
}

// Reset clears the flags that say a datum and a grid are set, and the engine must then act as a
// new one: equal input and output in the shifts, the WGS 84 axis, and no projection result.
TEST(GeoEngineDatum, ResetReturnsToTheIdentityOnWgs84) {
  GeoEngine engine;
  UseExampleDatumAndGrid(engine);
  engine.Reset();
  EXPECT_FALSE(engine.DatumSet());
  EXPECT_FALSE(engine.GridSet());
  EXPECT_EQ(engine.UserEllipsoid().a, 6378137.0);
  const GeoPosition u = engine.ShiftToUser({kWgsLat, kWgsLon});
  EXPECT_EQ(u.lat, kWgsLat);
  EXPECT_FALSE(engine.UserToGrid({kUserLat, kUserLon}));
  // The parameters are kept, unused, until the next accepted datum.
  EXPECT_EQ(engine.Datum().da, -108.0);
}

TEST(GeoEngineDatum, MalformedDefinitionsAreIgnoredAndTheOldDatumStays) {
  // Each text breaks one rule of the format: a name, then five numbers, each separated by a
  // semicolon. In the third the semicolon after the name is gone, so "Pulkovo CZ -108" becomes the
  // name and four numbers are left.
  const char* const malformed[] = {
      "Pulkovo CZ;-108;0.0048076;23;-124",   // ends after dy
      "Pulkovo CZ;-108;0.0048076;23;-124;",  // empty dz
      "Pulkovo CZ -108;0.0048076;23;-124;-84",
      "Pulkovo CZ;-108;;23;-124;-84",
      "Pulkovo CZ;-108;x;23;-124;-84",
      "Pulkovo CZ;+108;0.0048076;23;-124;-84",  // no '+'
      "Pulkovo CZ;-108;.0048076;23;-124;-84",   // a number starts with a digit
      "Pulkovo CZ;-1e2;0.0048076;23;-124;-84",  // no exponent
      "",
  };
  for (const char* text : malformed) {
    EXPECT_FALSE(ParseDatumDefinition(text)) << text;
    GeoEngine engine;
    // The first and last parameters, 1 and 4, are looked at after the bad text is given. A parser
    // that stored numbers as it read them would already have replaced the first by -108 before it
    // met the error.
    engine.SetDatum("Old;1;0;2;3;4");
    engine.SetDatum(text);
    EXPECT_EQ(engine.Datum().da, 1.0) << text;
    EXPECT_EQ(engine.Datum().dz, 4.0) << text;
  }
}

TEST(GeoEngineDatum, DefinitionsTakeCommasAndBlanksAndIgnoreTrailingCharacters) {
  // The name here is blank, blanks surround some numbers, and "0,0048076" must read as 0.0048076.
  // Whatever follows the fifth number is left unread.
  const auto datum = ParseDatumDefinition("  ; -108 ;0,0048076; 23;-124;-84;trailing junk");
  ASSERT_TRUE(datum);
  EXPECT_EQ(datum->da, -108.0);
  // The fraction is allowed a few units in the last place, since reading decimals may round; the
  // whole numbers around it must be exact.
  EXPECT_DOUBLE_EQ(datum->df, 0.0048076);
  EXPECT_EQ(datum->dz, -84.0);
  EXPECT_FALSE(datum->IsIdentity());
}

// The parameters are WGS 84 minus user ellipsoid, so da = -108 gives 6378137 + 108 = 6378245. df
// is the difference of the flattenings times 10^4: 0.00335281066 - 0.00000048076 = 0.0033523299,
// whose inverse is 298.3. The tolerance covers the rounding of df in the text.
TEST(GeoEngineDatum, TheExampleEllipsoidIsKrassovsky) {
  GeoEngine engine;
  engine.SetDatum(kPulkovoDatum);
  EXPECT_DOUBLE_EQ(engine.UserEllipsoid().a, 6378245.0);
  EXPECT_NEAR(engine.UserEllipsoid().inverseF, 298.3, 1e-4);
}

TEST(GeoEngineDatum, LongitudesAreTakenOverTheWholeCircle) {
  GeoEngine engine;
  engine.SetDatum(kPulkovoDatum);
  // The pairs near 180 may come out on the other side of the date line. std::remainder folds the
  // difference first, so 179.999 against -179.999 counts as 0.002 degrees and not as 359.998.
  for (double lon : {100.0, 179.999, -100.0, -179.999}) {
    EXPECT_NEAR(std::remainder(engine.ShiftToUser({45.0, lon}).lon - lon, 360.0), 0.0, 0.01) << lon;
    EXPECT_NEAR(std::remainder(engine.ShiftToWgs({45.0, lon}).lon - lon, 360.0), 0.0, 0.01) << lon;
    EXPECT_LE(std::fabs(engine.ShiftToUser({45.0, lon}).lon), 180.0);
  }
}

// The shifts as their formulas read, step by step with the C library's functions: the engine evaluates them
// in another order (one division in the closed form, the angles as small turns from the input's, its own
// sine and cosine), which may only move the last places.
GeoPosition ShiftAsWritten(GeoPosition from, const DatumParameters& datum, bool toUser) {
  // The source ellipsoid supplies a and e2 for the way to geocentric coordinates, and the target
  // supplies e2a and the flattening terms for the way back. Mixing the two would give a plausible
  // position that is wrong by metres.
  const Ellipsoid user = Ellipsoid::FromDifferences(datum.da, datum.df);
  const double a = toUser ? wgs84::kA : user.a;
  const double e2 = toUser ? wgs84::kE2 : user.e2;
  // The datum's dx, dy and dz lead from the user's datum to WGS 84, so they are subtracted on the
  // way to the user's.
  const double sign = toUser ? -1.0 : 1.0;
  const double e2a = toUser ? user.e2a : wgs84::kE2A;
  const double oneMinusF = toUser ? user.oneMinusF : wgs84::kOneMinusF;
  const double inverseOneMinusF = toUser ? user.inverseOneMinusF : wgs84::kInverseOneMinusF;
  const double phi = from.lat * kDegToRad;
  const double lambda = from.lon * kDegToRad;
  const double s = std::sin(phi);
  // From here to z the position is taken as lying on the source ellipsoid at height zero: n is the
  // radius of curvature in the prime vertical, and p is the signed distance from the axis. Beyond
  // a pole p is negative, which turns x and y to the opposite meridian.
  const double n = a / std::sqrt(1.0 - e2 * (s * s));
  const double p = std::cos(phi) * n;
  const double x = std::cos(lambda) * p + sign * datum.dx;
  const double y = std::sin(lambda) * p + sign * datum.dy;
  const double z = n * (1.0 - e2) * s + sign * datum.dz;
  const double p2 = x * x + y * y;
  const double r = std::sqrt(z * z + p2);
  // u divided by the distance from the axis is the tangent of the reduced latitude on the target
  // ellipsoid. The e2a / r term corrects for the point not lying exactly on its surface.
  const double u = (e2a / r + oneMinusF) * z;
  const double w = std::sqrt(u * u + p2);
  // The closed form needs the cubes of the reduced latitude's sine and cosine, which are u^3 / w^3
  // and p^3 / w^3. Putting 1 / w^3 into k lets one factor serve both the numerator and the
  // denominator below.
  const double k = e2a / (w * w * w);
  const double latitude =
      std::atan((u * u * u * k * inverseOneMinusF + z) / ((1.0 - k * p2) * std::sqrt(p2)));
  return {latitude * kRadToDeg, std::atan2(y, x) * kRadToDeg};
}

TEST(GeoEngineDatum, TheShiftsGiveWhatTheirFormulasGiveToTheLastPlaces) {
  // Realistic datums take the small turns; 100 km translations and positions beyond the poles or the date
  // line take the arctangents.
  const char* const datums[] = {kPulkovoDatum, "European 1950;-251;-0.14192702;-87;-98;-121",
                                "North American 1927;-69.4;-0.37264639;-8;160;176",
                                "Far translated;0;0;150000;-90000;60000"};
  // The fixed seed makes a failure repeatable with one standard library. The generator's sequence
  // is laid down by the standard, but the distributions' results are not, so another library may
  // test other points.
  std::mt19937_64 random(50750);
  std::uniform_real_distribution<double> latitude(-89.9, 89.9), longitude(-180.0, 180.0),
      beyond(-540.0, 540.0);
  double worst = 0.0;
  for (const char* definition : datums) {
    GeoEngine engine;
    engine.SetDatum(definition);
    // The reference formula gets the numbers the engine parsed, so a difference comes from the
    // arithmetic and not from reading the text twice.
    const DatumParameters& datum = engine.Datum();
    for (int i = 0; i < 20000; ++i) {
      // One position in eight takes its longitude from -540 to 540, beyond the circle. The braces
      // also fix the order of the draws, latitude before longitude, which a function call's
      // arguments would not.
      GeoPosition from{latitude(random), i % 8 == 0 ? beyond(random) : longitude(random)};
      // An example is latitude 10 turned into 100: the point lies 10 degrees past the pole, so at
      // longitude 20 it is really near 80 N, 160 W. Both computations must return it in that form.
      if (i % 97 == 0) from.lat = 90.0 + std::fabs(from.lat);  // over the pole
      for (const bool toUser : {true, false}) {
        const GeoPosition mine = toUser ? engine.ShiftToUser(from) : engine.ShiftToWgs(from);
        const GeoPosition written = ShiftAsWritten(from, datum, toUser);
        // No folding here, unlike the test above: the engine and the formula must also choose the
        // same side of the date line, or the difference would be about 360.
        const double difference =
            std::max(std::fabs(mine.lat - written.lat), std::fabs(mine.lon - written.lon));
        worst = std::max(worst, difference);
        // 1e-13 degrees is about 1e-8 m on the ground. Near 180 neighbouring doubles lie 2.8e-14
        // apart, so the bound leaves room for three of them.
        EXPECT_LT(difference, 1e-13) << definition << (toUser ? " to user " : " to WGS 84 ") << from.lat
                                     << ", " << from.lon;
      }
      // Stops at the first bad position; otherwise one fault could print up to 4 x 20000 x 2 =
      // 160000 messages.
      if (HasFailure()) return;
    }
  }
  std::printf("worst: shifts against their formulas as written %.3g degrees\n", worst);
}

TEST(GeoEngineDatum, TranslationsFarBeyondTheEarthStillGiveTheirDirection) {
  // Far from the geocentre the closed form tends to the geocentric direction; its powers of the distance
  // must not overflow on the way.
  for (const double far : {1e30, 1e45, 1e100}) {
    GeoEngine engine;
    // On the way to the user's datum the translations are subtracted, so any point on the Earth
    // ends near (-far, -far, far * sqrt(2)). Its distance from the axis is also far * sqrt(2),
    // which gives latitude 45, and the negative x and y give longitude -135.
    engine.SetDatumParams({0.0, 0.0, far, far, -far * std::sqrt(2.0)});
    const GeoPosition user = engine.ShiftToUser({10.0, 20.0});
    EXPECT_NEAR(user.lat, 45.0, 1e-9) << far;
    EXPECT_NEAR(user.lon, -135.0, 1e-9) << far;
    // The one-pass grid agrees there too; where its tangent's parts are too large to square (1e30) it goes
    // step by step.
    engine.SetGrid(kS42Grid);
    // WgsToGrid writes the shifted position back into its argument, so this variable holds the
    // user's position after the call and can be compared with ShiftToUser's result.
    GeoPosition shifted{10.0, 20.0};
    const PlanePosition plane = engine.WgsToGrid(shifted).value();
    EXPECT_EQ(shifted.lat, user.lat) << far;
    EXPECT_NEAR(plane.northing, engine.UserToGrid(user)->northing, 1e-8) << far;
    EXPECT_NEAR(plane.easting, engine.UserToGrid(user)->easting, 1e-8) << far;
  }
}

// The grid is set before the datum on purpose. What the projection derives from the ellipsoid must
// be renewed when the datum changes, or the second northing would still be the WGS 84 one.
TEST(GeoEngineDatum, ANewDatumChangesTheGridResults) {
  GeoEngine engine;
  engine.SetGrid(kS42Grid);
  const PlanePosition before = engine.UserToGrid({kUserLat, kUserLon}).value();
  engine.SetDatum(kPulkovoDatum);
  const PlanePosition after = engine.UserToGrid({kUserLat, kUserLon}).value();
  EXPECT_GT(std::fabs(after.northing - before.northing), 1.0);
  EXPECT_NEAR(after.northing, kNorthing, kMetreTolerance);
}

// --- Grid and conic
// ------------------------------------------------------------------------------------------

TEST(GeoEngineGrid, AZeroEastScaleRepeatsTheNorthScale) {
  GeoEngine zero;
  GeoEngine repeated;
  // The numbers are origin latitude, central meridian, north scale, east scale, false northing and
  // false easting. The east scale is 0 here and written out in the other text.
  zero.SetGrid("UTM;0;15;0.9996;0;0;500000");
  repeated.SetGrid("UTM;0;15;0.9996;0.9996;0;500000");
  const PlanePosition a = zero.UserToGrid({49.5, 13.25}).value();
  const PlanePosition b = repeated.UserToGrid({49.5, 13.25}).value();
  EXPECT_EQ(a.northing, b.northing);
  EXPECT_EQ(a.easting, b.easting);
  // The stored definition already holds the repeated scale, so code that reads it needs no special
  // case for zero.
  EXPECT_EQ(zero.Grid().scaleEast, 0.9996);
}

TEST(GeoEngineGrid, TextsWithoutANameOrWithTooFewNumbersAreIgnored) {
  const char* const malformed[] = {
      ";0;15;1;1;0;3500000",
      "S-1942 CZ;0;15;1;1;0",
      "S-1942 CZ;0;15;1;1;0;",
      "S-1942 CZ;0;15;1;one;0;3500000",
      "S-1942 CZ",
  };
  // Grids and conics share the layout of a name and six numbers, so the same bad texts must be
  // refused by both parsers.
  for (const char* text : malformed) {
    EXPECT_FALSE(ParseGridDefinition(text)) << text;
    EXPECT_FALSE(ParseConicDefinition(text)) << text;
    GeoEngine engine;
    engine.SetGrid("Old;0;9;1;1;0;500000");
    engine.SetGrid(text);
    // A refused conic must leave the grid standing too: it may not clear the old projection before
    // it knows that the new one is usable.
    engine.SetConic(text);
    EXPECT_TRUE(engine.GridSet()) << text;
    EXPECT_EQ(engine.Grid().centralMeridian, 9.0) << text;
  }
}

TEST(GeoEngineGrid, GridAndConicReplaceEachOther) {
  GeoEngine engine;
  engine.SetGrid(kS42Grid);
  // For a conic the numbers are origin latitude and longitude, the two standard parallels, false
  // northing and false easting. The origin must therefore project to exactly the two false
  // offsets, which the checks below use.
  engine.SetConic("Lambert;-30;140;-20;-40;1000000;2000000");
  EXPECT_TRUE(engine.ConicSet());
  EXPECT_FALSE(engine.GridSet());
  const PlanePosition origin = engine.UserToGrid({-30.0, 140.0}).value();
  EXPECT_NEAR(origin.northing, 1000000.0, 1e-6);
  EXPECT_NEAR(origin.easting, 2000000.0, 1e-6);
  engine.SetGrid(kS42Grid);
  EXPECT_TRUE(engine.GridSet());
  EXPECT_FALSE(engine.ConicSet());
}

// With both parallels in the south the cone constant is negative. The inverse has to take that
// sign into its angle, or longitudes come back far off; the points lie on the central meridian and
// on both sides of it. The allowed 1e-9 degrees is about 0.1 mm.
TEST(GeoEngineGrid, TheSouthernConicGivesBackItsLongitudes) {
  GeoEngine engine;
  engine.SetDatum(kPulkovoDatum);
  engine.SetConic("Lambert;-30;140;-20;-40;0;0");
  ASSERT_LT(engine.UserEllipsoid().a, 6378246.0);
  for (const GeoPosition p : {GeoPosition{-30.0, 140.0}, GeoPosition{-45.5, 125.25},
                              GeoPosition{-10.0, 155.75}, GeoPosition{-35.0, 139.999}}) {
    const PlanePosition plane = engine.UserToGrid(p).value();
    const GeoPosition back = engine.GridToUser(plane).value();
    EXPECT_NEAR(back.lat, p.lat, 1e-9);
    EXPECT_NEAR(back.lon, p.lon, 1e-9);
  }
}

TEST(GeoEngineGrid, AConicWithoutFiniteConstantsIsRefused) {
  // Equal parallels turn the quotient for the cone constant into 0/0. Parallels mirrored at the
  // equator make the constant 0, and the radii divide by it. At 90 degrees the parallel has shrunk
  // to a point.
  for (const char* text : {"Flat;45;10;30;30;0;0", "Mirror;0;10;-30;30;0;0", "Pole;45;10;90;90;0;0"}) {
    GeoEngine engine;
    engine.SetGrid(kS42Grid);
    engine.SetConic(text);
    EXPECT_FALSE(engine.ConicSet()) << text;
    // The constants are checked before the switch, so the grid set earlier stays in force.
    EXPECT_TRUE(engine.GridSet()) << text;
  }
}

TEST(GeoEngineGrid, WithoutAProjectionNothingIsComputed) {
  GeoEngine engine;
  engine.SetDatum(kPulkovoDatum);
  GeoPosition position{kWgsLat, kWgsLon};
  EXPECT_FALSE(engine.UserToGrid({kUserLat, kUserLon}));
  EXPECT_FALSE(engine.GridToUser({kNorthing, kEasting}));
  EXPECT_FALSE(engine.WgsToGrid(position));
  EXPECT_FALSE(engine.GridToWgs({kNorthing, kEasting}));
  // WgsToGrid shifts its input in place even so.
  EXPECT_NEAR(position.lat, kUserLat, kDegreeTolerance);
}

// --- The combined conversions
// -------------------------------------------------------------------------------------------

// WgsToGrid, WgsToAll and WgsToPixel shift and project in one pass; the step-by-step way is ShiftToUser
// then UserToGrid (and CoordsToPixel). The two take the latitude's sine and cosine differently, so they may
// differ in the last place, and no more: within 1e-9 m, or one unit in the last place where that is larger
// (northings beyond 2^23 m, where one unit is 1.9e-9 m), and 1e-12 degrees.
constexpr double kChainMetres = 1e-9;
// About 0.1 micrometre on the ground, wider than the metre tolerance, since the angles are
// compared after their own conversion from radians.
constexpr double kChainDegrees = 1e-12;

// The gap from the magnitude to the next larger double is one unit in the last place. At 5.6e6 m
// it is 9.3e-10 and the fixed 1e-9 wins; at 9e6 m it is 1.9e-9 and the gap wins. Adding 1 to the
// target keeps it above the magnitude even for 0, and for infinity the gap is NaN, which std::max
// passes over in favour of the fixed value.
double ChainTolerance(double metres) {
  const double magnitude = std::fabs(metres);
  return std::max(kChainMetres, std::nextafter(magnitude, 2.0 * magnitude + 1.0) - magnitude);
}

// The central meridian repeats the second number of the grid text, because the test draws its
// longitudes around it. The two must be changed together.
struct ChainCase {
  const char* datum;
  const char* grid;
  double centralMeridian;
};

const ChainCase kChainCases[] = {
    {kPulkovoDatum, kS42Grid, 15.0},
    {"European 1950;-251;-0.14192702;-87;-98;-121", "UTM 31;0;3;0.9996;0;0;500000", 3.0},
    {"North American 1927;-69.4;-0.37264639;-8;160;176", "UTM 14 south;0;-99;0.9996;0.9996;10000000;500000",
     -99.0},
    {"Translated only;0;0;100;-200;300", "Far east;0;171;1;0;0;500000", 171.0},
};

// Largest differences seen so far, gathered over many calls for the printed summary; no check
// reads them.
struct ChainWorst {
  double metres = 0.0;
  double degrees = 0.0;
};

// Takes the step-by-step results as the reference and holds WgsToGrid, WgsToAll and WgsToPixel
// against them. The engine must have a projection and be calibrated before the call, since value()
// throws on an empty result.
void ExpectSameConversion(GeoEngine& engine, GeoPosition wgs, const std::string& where, ChainWorst& worst) {
  const GeoPosition user = engine.ShiftToUser(wgs);
  const PlanePosition plane = engine.UserToGrid(user).value();
  const auto expectMetres = [&](double fast, double plain, const char* what) {
    EXPECT_NEAR(fast, plain, ChainTolerance(plain)) << what << " at " << where;
    // An infinite reference would turn the difference into infinity or NaN and spoil the printed
    // worst case; the check before it has already judged the value.
    if (!std::isfinite(plain)) return;
    worst.metres = std::max(worst.metres, std::fabs(fast - plain));
  };
  const auto expectDegrees = [&](double fast, double plain, const char* what) {
    EXPECT_NEAR(fast, plain, kChainDegrees) << what << " at " << where;
    if (std::isfinite(plain)) worst.degrees = std::max(worst.degrees, std::fabs(fast - plain));
  };
  // A copy, because WgsToGrid overwrites its argument and the original position is needed again
  // for WgsToAll and WgsToPixel.
  GeoPosition shifted = wgs;
  const PlanePosition fused = engine.WgsToGrid(shifted).value();
  expectDegrees(shifted.lat, user.lat, "WgsToGrid latitude");
  expectDegrees(shifted.lon, user.lon, "WgsToGrid longitude");
  expectMetres(fused.northing, plane.northing, "WgsToGrid northing");
  expectMetres(fused.easting, plane.easting, "WgsToGrid easting");
  const WgsConversion all = engine.WgsToAll(wgs);
  ASSERT_TRUE(all.plane && all.pixel) << where;
  expectDegrees(all.user.lat, user.lat, "WgsToAll latitude");
  expectDegrees(all.user.lon, user.lon, "WgsToAll longitude");
  expectMetres(all.plane->northing, plane.northing, "WgsToAll northing");
  expectMetres(all.plane->easting, plane.easting, "WgsToAll easting");
  // Pixels must agree exactly although the metres may not. At about 8.4 m a pixel, 1e-9 m is some
  // 1e-10 pixel, so truncation could part the two only for a point that close to a pixel's edge.
  const PixelPosition pixel = engine.CoordsToPixel(plane.northing, plane.easting).value();
  const PixelPosition fusedPixel = engine.WgsToPixel(wgs).value();
  EXPECT_EQ(fusedPixel.x, pixel.x) << where;
  EXPECT_EQ(fusedPixel.y, pixel.y) << where;
  EXPECT_EQ(all.pixel->x, pixel.x) << where;
  EXPECT_EQ(all.pixel->y, pixel.y) << where;
}

TEST(GeoEngineChain, OnePassAgreesWithShiftThenProject) {
  std::mt19937_64 random(5624452);
  std::uniform_real_distribution<double> latitude(-84.0, 84.0), offset(-8.0, 8.0);
  ChainWorst worst;
  for (const ChainCase& c : kChainCases) {
    GeoEngine engine;
    engine.SetDatum(c.datum);
    engine.SetGrid(c.grid);
    // The sheet's points do not lie in these other zones, which does not matter here: they merely
    // give a solvable model, so that the pixel results can be compared as well.
    for (const ReferencePoint& p : kReferencePoints)
      engine.AddCalibrationPoint(p.pixelX, p.pixelY, p.northing, p.easting);
    ASSERT_TRUE(engine.Calibrate(2, 2));
    for (int i = 0; i < 5000; ++i) {
      // Offsets up to 8 degrees go well past the 3 degrees of a usual six-degree zone, so the
      // comparison also covers the edges where the series terms grow.
      const GeoPosition wgs{latitude(random), c.centralMeridian + offset(random)};
      ExpectSameConversion(
          engine, wgs,
          std::string(c.datum) + " at " + std::to_string(wgs.lat) + ", " + std::to_string(wgs.lon), worst);
      if (HasFailure()) return;
    }
  }
  std::printf("worst: one pass against shift then project %.3g m, %.3g degrees\n", worst.metres,
              worst.degrees);
}

TEST(GeoEngineChain, OnePassAtThePolesTheDateLineAndBeyondTheCircle) {
  GeoEngine engine;
  engine.SetDatum(kPulkovoDatum);
  // With the central meridian at 180, longitudes such as 179 and -179.9999 lie on either side of
  // it, and the difference from the meridian must be folded or the easting would be off by a whole
  // turn.
  engine.SetGrid("Date line;0;180;1;1;0;500000");
  for (const ReferencePoint& p : kReferencePoints)
    engine.AddCalibrationPoint(p.pixelX, p.pixelY, p.northing, p.easting);
  ASSERT_TRUE(engine.Calibrate(2, 2));
  // Two of the longitudes lie outside the circle: 540 is the date line after one more turn and
  // -200.5 is 159.5 E. At the poles the longitude of the input has no meaning of its own, yet both
  // ways must still agree on one.
  for (const GeoPosition wgs : {GeoPosition{90.0, 0.0}, GeoPosition{-90.0, 45.0}, GeoPosition{89.9999, 179.0},
                                GeoPosition{0.0, 180.0}, GeoPosition{12.5, -179.9999},
                                GeoPosition{45.0, 540.0}, GeoPosition{-30.0, -200.5}}) {
    ChainWorst worst;
    ExpectSameConversion(engine, wgs, std::to_string(wgs.lat) + ", " + std::to_string(wgs.lon), worst);
  }
}

TEST(GeoEngineChain, WithoutAShiftOrAGridTheStepByStepWayIsTaken) {
  // The identity datum and the conic never take the one-pass way; their results are the steps' own.
  GeoEngine identity;
  identity.SetDatum(";0;0;0;0;0");
  identity.SetGrid(kS42Grid);
  GeoPosition wgs{kWgsLat, kWgsLon};
  const PlanePosition plane = identity.WgsToGrid(wgs).value();
  EXPECT_EQ(wgs.lat, kWgsLat);
  // Exact equality is right here, unlike in the tests above: the same steps run on the same input,
  // so no rounding may differ.
  EXPECT_EQ(plane.northing, identity.UserToGrid({kWgsLat, kWgsLon})->northing);
  GeoEngine conic;
  conic.SetDatum(kPulkovoDatum);
  conic.SetConic("Czech conic;49.5;15;48;51;0;0");
  GeoPosition shifted{kWgsLat, kWgsLon};
  const PlanePosition conical = conic.WgsToGrid(shifted).value();
  EXPECT_EQ(shifted.lat, conic.ShiftToUser({kWgsLat, kWgsLon}).lat);
  EXPECT_EQ(conical.easting, conic.UserToGrid(shifted)->easting);
}

// --- Calibration
// ---------------------------------------------------------------------------------------------

TEST(GeoEngineCalibration, SingularAndNonFiniteModelsAreRefused) {
  struct Case {
    const char* what;
    std::array<ReferencePoint, 3> points;
  };
  // The cases fail for two reasons. Three equal pixels give a model whose matrix is zero, so it
  // cannot be inverted from pixel to coordinates. Three points on one line leave the model itself
  // undetermined.
  const Case cases[] = {
      {"equal pixels",
       {{{100, 100, 5643000, 3468000}, {100, 100, 5384000, 3448000}, {100, 100, 5493000, 3702000}}}},
      {"collinear coordinates", {{{1, 2, 1, 1}, {5, 9, 2, 2}, {7, 1, 3, 3}}}},
      // A zero first coordinate sends the solution to pivoting, which finds these singular as well.
      {"collinear from a zero first coordinate", {{{1, 2, 0, 0}, {5, 9, 1000, 1000}, {7, 1, 2000, 2000}}}},
      {"two equal points from a zero first coordinate", {{{1, 2, 0, 5}, {5, 9, 0, 5}, {7, 1, 2000, 2000}}}},
  };
  for (const Case& c : cases) {
    GeoEngine engine;
    for (const ReferencePoint& p : c.points)
      engine.AddCalibrationPoint(p.pixelX, p.pixelY, p.northing, p.easting);
    EXPECT_FALSE(engine.Calibrate(2, 2)) << c.what;
    EXPECT_FALSE(engine.Calibrated()) << c.what;
    // A refused calibration must also leave the conversions in both directions empty, not working
    // from a half-filled model.
    EXPECT_FALSE(engine.PixelToWgs(10, 10)) << c.what;
    EXPECT_FALSE(engine.WgsToPixel({50, 15})) << c.what;
  }
}

// The program's elimination divides by the first point's first coordinate and two intermediate values; where
// one of them is zero (a local grid whose origin is the first point, or the first two points in line with the
// coordinates' origin) the points are sound all the same and are solved with pivoting. The pixels come from
// one known model: x = 500 + 0.5 c1 - 0.25 c2, y = -300 + 0.125 c1 + 0.75 c2.
TEST(GeoEngineCalibration, ZeroPivotsOfTheProgramsOrderAreSolvedWithPivoting) {
  const auto pixelX = [](double c1, double c2) { return 500 + 0.5 * c1 - 0.25 * c2; };
  const auto pixelY = [](double c1, double c2) { return -300 + 0.125 * c1 + 0.75 * c2; };
  struct Case {
    const char* what;
    std::array<std::array<double, 2>, 3> coordinates;
  };
  // The zero divisors differ. In the first two cases it is the first point's c1. In the third the
  // ratio of the first coordinates is 2000 / 1000 = 2, and the next divisor becomes 2000 - 1000 *
  // 2 = 0.
  const Case cases[] = {
      {"the first point at the origin of a local grid", {{{0, 0}, {0, 1000}, {-1000, 0}}}},
      {"a zero first coordinate only", {{{0, 200}, {2000, 1000}, {-1000, 3000}}}},
      {"the first two points in line with the origin", {{{1000, 1000}, {2000, 2000}, {0, 3000}}}},
  };
  for (const Case& c : cases) {
    std::array<double, 3> px{}, py{}, c1{}, c2{};
    GeoEngine engine;
    for (std::size_t k = 0; k < 3; ++k) {
      c1[k] = c.coordinates[k][0];
      c2[k] = c.coordinates[k][1];
      px[k] = pixelX(c1[k], c2[k]);
      py[k] = pixelY(c1[k], c2[k]);
      // The model gives whole pixels at all nine points, for example (1250, 700) for (2000, 1000),
      // so the casts lose nothing and the engine sees the same values as SolveAxis below.
      engine.AddCalibrationPoint(static_cast<int32_t>(px[k]), static_cast<int32_t>(py[k]), c1[k], c2[k]);
    }
    // Each axis is solved on its own from the same coordinates: origin is the constant term, i0
    // and i1 the factors of c1 and c2.
    const AxisSolution x = SolveAxis(px, c1, c2);
    const AxisSolution y = SolveAxis(py, c1, c2);
    ExpectAll({{"x0", x.origin, 500, 1e-9},
               {"m00", x.i0, 0.5, 1e-12},
               {"m01", x.i1, -0.25, 1e-12},
               {"y0", y.origin, -300, 1e-9},
               {"m10", y.i0, 0.125, 1e-12},
               {"m11", y.i1, 0.75, 1e-12}});
    ASSERT_TRUE(engine.Calibrate(2, 2)) << c.what;
    for (std::size_t k = 0; k < 3; ++k) {
      // Runs the model backwards, from pixel to coordinates, so the inverse matrix is checked as
      // well as the solution.
      const auto back = engine.PixelToCoords(px[k], py[k]);
      ASSERT_TRUE(back) << c.what;
      EXPECT_NEAR((*back)[0], c1[k], 1e-9) << c.what << " point " << k;
      EXPECT_NEAR((*back)[1], c2[k], 1e-9) << c.what << " point " << k;
    }
  }
}

// The local grid of the first case calibrates as the same points moved by one metre do (which the program's
// order solves): the same matrix, the origin moved by the matrix times (1, 1).
TEST(GeoEngineCalibration, AZeroFirstCoordinateCalibratesAsTheSamePointsMoved) {
  // These are the pixels that the model of the test above gives for the three local points.
  const std::array<std::array<int32_t, 2>, 3> pixels = {{{500, -300}, {250, 450}, {0, -425}}};
  const std::array<std::array<double, 2>, 3> local = {{{0, 0}, {0, 1000}, {-1000, 0}}};
  std::array<AffineModel, 2> models;
  // Pass 0 has a first coordinate of 0 and needs pivoting. Pass 1 adds one metre to both
  // coordinates, so the first divisor is 1 and the plain order works.
  for (int moved = 0; moved < 2; ++moved) {
    GeoEngine engine;
    for (std::size_t k = 0; k < 3; ++k)
      engine.AddCalibrationPoint(pixels[k][0], pixels[k][1], local[k][0] + moved, local[k][1] + moved);
    ASSERT_TRUE(engine.Calibrate(2, 2)) << "moved " << moved;
    std::array<double, 3> px{}, py{}, c1{}, c2{};
    for (std::size_t k = 0; k < 3; ++k) {
      px[k] = pixels[k][0];
      py[k] = pixels[k][1];
      c1[k] = local[k][0] + moved;
      c2[k] = local[k][1] + moved;
    }
    const AxisSolution x = SolveAxis(px, c1, c2), y = SolveAxis(py, c1, c2);
    models[moved] = {x.origin, y.origin, x.i0, x.i1, y.i0, y.i1};
  }
  const AffineModel& a = models[0];
  const AffineModel& b = models[1];
  // Moving the coordinates by (1, 1) must leave the pixels alone, so the origin takes up the
  // change: x0 becomes 500 - 0.5 + 0.25 = 499.75 and y0 becomes -300 - 0.125 - 0.75 = -300.875.
  ExpectAll({{"m00", b.m00, a.m00, 1e-12},
             {"m01", b.m01, a.m01, 1e-12},
             {"m10", b.m10, a.m10, 1e-12},
             {"m11", b.m11, a.m11, 1e-12},
             {"x0", b.x0, a.x0 - a.m00 - a.m01, 1e-9},
             {"y0", b.y0, a.y0 - a.m10 - a.m11, 1e-9}});
}

// Wherever the program's order of elimination gives a finite solution, that solution is kept to the last bit:
// the model is the program's own, not a more exact one.
TEST(GeoEngineCalibration, WhereTheProgramsOrderSucceedsItsResultIsKeptBitForBit) {
  // Eliminates i0 with the first point, then i1 with the second, and solves the third for the
  // origin. The grouping is part of what is tested: (c1[2] * c2[0]) / c1[0] can round differently
  // from c1[2] / c1[0] * c2[0], so simplifying an expression here may break the bitwise
  // comparison.
  const auto programOrder = [](const std::array<double, 3>& p, const std::array<double, 3>& c1,
                               const std::array<double, 3>& c2) {
    const double r = c1[1] / c1[0];
    const double d2 = c2[1] - c2[0] * r;
    const double d3 = p[1] - p[0] * r;
    const double d4 = c2[2] - (c1[2] * c2[0]) / c1[0];
    const double origin =
        ((p[2] - (c1[2] * p[0]) / c1[0]) - (d3 * d4) / d2) / ((1.0 - c1[2] / c1[0]) - ((1.0 - r) * d4) / d2);
    // Back substitution needs this order: i1 uses the origin, and i0 uses both.
    const double i1 = (d3 - (1.0 - r) * origin) / d2;
    const double i0 = ((p[0] - origin) - c2[0] * i1) / c1[0];
    return AxisSolution{origin, i0, i1};
  };
  std::vector<std::array<double, 9>> systems;  // p, c1, c2 of three points
  {
    std::array<double, 9> example{};
    for (std::size_t k = 0; k < 3; ++k) {
      example[k] = kReferencePoints[k].pixelX;
      example[3 + k] = kReferencePoints[k].northing;
      example[6 + k] = kReferencePoints[k].easting;
    }
    systems.push_back(example);
    // The coordinates stay in place and the three pixel values alone are replaced, which gives the
    // second axis of the same example.
    for (std::size_t k = 0; k < 3; ++k) example[k] = kReferencePoints[k].pixelY;
    systems.push_back(example);
  }
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> pixel(-50000, 50000), coordinate(-6e6, 6e6);
  for (int i = 0; i < 200; ++i) {
    std::array<double, 9> system{};
    for (std::size_t k = 0; k < 3; ++k) {
      // Truncated because real calibration pixels are whole numbers, while coordinates may have
      // any fraction.
      system[k] = std::trunc(pixel(random));
      system[3 + k] = coordinate(random);
      system[6 + k] = coordinate(random);
    }
    systems.push_back(system);
  }
  for (const auto& s : systems) {
    const std::array<double, 3> p{s[0], s[1], s[2]}, c1{s[3], s[4], s[5]}, c2{s[6], s[7], s[8]};
    const AxisSolution expected = programOrder(p, c1, c2);
    // The promise of identical bits holds where the plain order gives finite numbers. With a zero
    // divisor the solver pivots instead, and a comparison would mean nothing.
    ASSERT_TRUE(std::isfinite(expected.origin) && std::isfinite(expected.i0) && std::isfinite(expected.i1));
    const AxisSolution got = SolveAxis(p, c1, c2);
    EXPECT_EQ(got.origin, expected.origin);
    EXPECT_EQ(got.i0, expected.i0);
    EXPECT_EQ(got.i1, expected.i1);
  }
}

TEST(GeoEngineCalibration, AfterResetTheOldPointRecordsAreReused) {
  GeoEngine engine;
  CalibrateExample(engine);
  const AffineModel first = engine.Model();
  engine.Reset();
  EXPECT_FALSE(engine.Calibrated());
  EXPECT_EQ(engine.PointCount(), 0);
  EXPECT_FALSE(engine.PixelToWgs(27900, 4346));
  // Reset set the point count to 0 but left the three records in place, so calibrating again
  // without adding points gives the old model. Equal kinds make this possible although Reset also
  // dropped the datum and grid.
  ASSERT_TRUE(engine.Calibrate(2, 2));
  EXPECT_EQ(engine.Model().m00, first.m00);
  EXPECT_EQ(engine.Model().y0, first.y0);
}

TEST(GeoEngineCalibration, AFourthPointIsIgnored) {
  GeoEngine engine;
  CalibrateExample(engine);
  const AffineModel first = engine.Model();
  // This point lies far from the sheet, so the model would change visibly if it replaced one of
  // the first three.
  engine.AddCalibrationPoint(1, 1, 1, 1);
  EXPECT_EQ(engine.PointCount(), 3);
  ASSERT_TRUE(engine.Calibrate(2, 2));
  EXPECT_EQ(engine.Model().x0, first.x0);
}

TEST(GeoEngineCalibration, PlanePointsCalibrateAGeographicModelThroughTheGrid) {
  GeoEngine engine;
  UseExampleDatumAndGrid(engine);
  for (const ReferencePoint& p : kReferencePoints)
    engine.AddCalibrationPoint(p.pixelX, p.pixelY, p.northing, p.easting);
  // The first argument is the kind of the model, the second the kind of the points. Kind 1 is
  // geographic, so each point's northing and easting is turned into latitude and longitude before
  // the solution.
  ASSERT_TRUE(engine.Calibrate(1, 2));
  const PixelConversion all = engine.PixelToAll(27900, 4346);
  // Latitude and longitude are not affine in the grid: over a sheet this size the fit is off by a kilometre
  // or two, but the points went through the grid inverse (raw northings would give nonsense).
  EXPECT_NEAR(all.user->lat, kUserLat, 0.05);
  EXPECT_NEAR(all.user->lon, kUserLon, 0.05);
  // The fit error cancels on the way back, because the same model is used in both directions; one
  // pixel is left for truncation.
  const PixelPosition pixel = engine.WgsToPixel(*all.wgs).value();
  EXPECT_NEAR(pixel.x, 27900, 1);
  EXPECT_NEAR(pixel.y, 4346, 1);
}

TEST(GeoEngineCalibration, DifferentKindsWithoutAProjectionAreRefused) {
  GeoEngine engine;
  engine.SetDatum(kPulkovoDatum);
  for (const ReferencePoint& p : kReferencePoints)
    engine.AddCalibrationPoint(p.pixelX, p.pixelY, p.northing, p.easting);
  // Whichever way the kinds differ, the points would have to be converted, and without a grid or
  // conic there is nothing to convert them with.
  EXPECT_FALSE(engine.Calibrate(1, 2));
  EXPECT_FALSE(engine.Calibrate(2, 1));
  // Equal kinds need no projection; the plane position is known, the geographic ones are not.
  ASSERT_TRUE(engine.Calibrate(2, 2));
  const PixelConversion all = engine.PixelToAll(27900, 4346);
  ASSERT_TRUE(all.plane);
  EXPECT_NEAR(all.plane->northing, kNorthing, kMetreTolerance);
  EXPECT_FALSE(all.user);
  EXPECT_FALSE(all.wgs);
  EXPECT_FALSE(engine.WgsToPixel({kWgsLat, kWgsLon}));
  engine.SetMapSize(60000, 40000);
  // The size and the calibration are both there, but the statistics measure ground distances
  // between geographic positions, which this model cannot give without a projection.
  EXPECT_FALSE(engine.GetMapStats());
}

TEST(GeoEngineCalibration, NonGeographicKindsAreAllPlane) {
  // Kinds 2 and 3 both mean plane coordinates: no conversion between them.
  GeoEngine engine;
  UseExampleDatumAndGrid(engine);
  for (const ReferencePoint& p : kReferencePoints)
    engine.AddCalibrationPoint(p.pixelX, p.pixelY, p.northing, p.easting);
  ASSERT_TRUE(engine.Calibrate(3, 2));
  const PixelConversion all = engine.PixelToAll(27900, 4346);
  EXPECT_NEAR(all.plane->northing, kNorthing, kMetreTolerance);
}

TEST(GeoEngineCalibration, UncomputablePixelsAreNotGuessed) {
  GeoEngine engine;
  EXPECT_FALSE(engine.CoordsToPixel(1.0, 2.0));
  // Without a datum the user's position is simply the input, so that part of the result is filled
  // while plane and pixel stay empty.
  const WgsConversion all = engine.WgsToAll({kWgsLat, kWgsLon});
  EXPECT_EQ(all.user.lat, kWgsLat);
  EXPECT_FALSE(all.plane);
  EXPECT_FALSE(all.pixel);
}

// Converting an out-of-range or NaN double to an integer is undefined in C++, so the limits must
// be handled before the cast. Truncation goes toward zero: -2.9 becomes -2, not -3.
TEST(GeoEnginePixels, FloatsBecomePixelsByTruncationWithSaturation) {
  struct Case {
    double value;
    int32_t pixel;
  };
  const Case cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {kIntMax, std::numeric_limits<int32_t>::max()},
      {kIntMax + 10.0, std::numeric_limits<int32_t>::max()},
      {-kIntMax - 1.0, std::numeric_limits<int32_t>::min()},
      {-1e300, std::numeric_limits<int32_t>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
      {-std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::min()},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PixelFromDouble(c.value), c.pixel) << c.value;
}

// --- Zoom
// ----------------------------------------------------------------------------------------------------

TEST(GeoEngineZoom, DisplayAndMapPixels) {
  struct Case {
    int32_t numerator;
    int32_t denominator;
    int32_t value;
    int32_t display;
    int32_t map;
  };
  const int32_t kMin = std::numeric_limits<int32_t>::min();
  // The display value is value * numerator / denominator and the map value is value * denominator
  // / numerator, both in 32-bit integers. With 1/3 and 10 that is 10 / 3 = 3 and 30. Division
  // truncates toward zero, so -3 at 2/1 gives map pixel -1.
  const Case cases[] = {
      {2, 1, 27900, 55800, 13950},
      {2, 1, 8692, 17384, 4346},
      {2, 1, -3, -6, -1},
      {1, 3, 10, 3, 30},
      {0, 1, 7, 0, 0},  // a zero divisor gives 0
      {1, 0, 7, 0, 0},
      {-1, 1, kMin, kMin, 0},                      // -2^31 * -1 wraps to -2^31; -2^31 / -1 does not fit
      {4, 1, 0x40000000, 0, 268435456},            // the product wraps to 0
      {3, 1, 0x40000000, -1073741824, 357913941},  // 3 * 2^30 wraps to -2^30
  };
  for (const Case& c : cases) {
    GeoEngine engine;
    engine.SetZoom(c.numerator, c.denominator);
    EXPECT_EQ(engine.ToDisplay(c.value), c.display) << c.numerator << "/" << c.denominator << " " << c.value;
    EXPECT_EQ(engine.ToMap(c.value), c.map) << c.numerator << "/" << c.denominator << " " << c.value;
  }
  GeoEngine engine;
  EXPECT_EQ(engine.ToDisplay(12345), 12345);  // 1/1 after creation
}

TEST(GeoEngineZoom, DisplayFormsWithAZeroZoomGivePixelZero) {
  GeoEngine engine;
  CalibrateExample(engine);
  // Set after CalibrateExample, which itself sets 2/1.
  engine.SetZoom(0, 0);
  const WgsConversion all = engine.WgsToAllDisplay({kWgsLat, kWgsLon});
  EXPECT_EQ(all.pixel->x, 0);
  EXPECT_EQ(all.pixel->y, 0);
  EXPECT_EQ(engine.WgsToDisplay({kWgsLat, kWgsLon})->x, 0);
  // Display pixels become map pixel (0, 0), which the model still converts.
  const PixelConversion fromDisplay = engine.DisplayToAll(kDisplayX, kDisplayY);
  const PixelConversion fromOrigin = engine.PixelToAll(0, 0);
  EXPECT_EQ(fromDisplay.plane->northing, fromOrigin.plane->northing);
}

// --- Map statistics
// ------------------------------------------------------------------------------------------

TEST(GeoEngineStatistics, AvailableOnlyWhenCalibratedAndSized) {
  GeoEngine engine;
  engine.SetMapSize(60000, 40000);
  EXPECT_FALSE(engine.GetMapStats());  // not calibrated
  // Reset forgets the map size as well, which is why the statistics are still missing after the
  // calibration below.
  engine.Reset();
  CalibrateExample(engine);
  EXPECT_FALSE(engine.GetMapStats());  // no map size
  engine.SetMapSize(60000, 40000, ScreenInfo{640, 240, 9600, 3600});
  const auto stats = engine.GetMapStats();
  ASSERT_TRUE(stats);
  const auto& v = stats->values;
  // About 8.4 m per pixel on this sheet; the four corners straddle the centre.
  EXPECT_NEAR(v[MapStatistics::kCentreX], 8.44, 0.05);
  EXPECT_NEAR(v[MapStatistics::kCentreY], 8.46, 0.05);
  EXPECT_NEAR(v[MapStatistics::kMeanX], v[MapStatistics::kCentreX], 0.02);
  // The screen is 640 pixels wide and 9600 of the physical units, that is 9600 * 0.0176388888889 =
  // 169.33 mm, so about 3.78 pixels per millimetre. The scale is then ground millimetres per
  // screen millimetre: metres per pixel times 1000 times this.
  const double pixelsPerMm = 640.0 / (9600.0 * 0.0176388888889);
  EXPECT_DOUBLE_EQ(engine.PixelsPerMillimetreX(), pixelsPerMm);
  EXPECT_DOUBLE_EQ(v[MapStatistics::kScaleX], v[MapStatistics::kMeanX] * 1000.0 * pixelsPerMm);
  double deviation = 0.0;
  // The x and y values alternate in the array, so a step of 2 visits the corners' x values alone.
  for (int i = MapStatistics::kTopLeftX; i <= MapStatistics::kBottomRightX; i += 2) {
    deviation = std::max(deviation, std::fabs(v[static_cast<std::size_t>(i)] - v[MapStatistics::kMeanX]));
  }
  // A lower bound and not an equality, because this loop looks at the x deviations only.
  EXPECT_GE(v[MapStatistics::kDistortion], deviation / v[MapStatistics::kMeanX]);
  EXPECT_LT(v[MapStatistics::kDistortion], 0.01);
  engine.Reset();
  EXPECT_FALSE(engine.GetMapStats());
}

TEST(GeoEngineStatistics, StayValidUntilTheNextCalibrationOrMapSize) {
  GeoEngine engine;
  CalibrateExample(engine);
  engine.SetMapSize(60000, 40000);
  const double first = engine.GetMapStats()->values[MapStatistics::kMeanX];
  // The statistics are computed once and kept. This datum differs from the example's, so an
  // unchanged value proves that the kept result was returned.
  engine.SetDatum("Other;0;0;0;0;0");  // a datum change does not invalidate them
  EXPECT_EQ(engine.GetMapStats()->values[MapStatistics::kMeanX], first);
  engine.SetMapSize(60000, 40000);  // but a new map size does: recomputed on the new datum
  EXPECT_NE(engine.GetMapStats()->values[MapStatistics::kMeanX], first);
}

// --- Distance, odometer and speed
// ----------------------------------------------------------------------------

TEST(GeoEngineDistance, HaversineAndCosineBranches) {
  struct Case {
    const char* what;
    double lat1, lon1, lat2, lon2;
    double metres;
    double tolerance;
  };
  const double kR = GeoEngine::kSphereRadius;
  // One degree on the sphere is 111132.874 m, and half the circumference is 180 times that. Near
  // the antipode a rounding error of 1e-16 in the arc function's argument moves the result by
  // about 0.1 m, hence the tolerance of 1 m there.
  const Case cases[] = {
      {"equal", 50.75, 15.375, 50.75, 15.375, 0.0, 0.0},
      {"one degree", 0, 0, 0, 1, 111132.874, 0.01},
      {"twenty degrees", 0, 0, 0, 20, 2222657.48, 0.01},
      {"antipodal", 10, 20, -10, -160, kR * M_PI, 1.0},
      {"pole to pole", 90, 0, -90, 0, kR * M_PI, 1.0},
      {"nearly equal", 45.0, 7.0, 45.0 + 1e-12, 7.0, 0.0, 1e-3},
  };
  for (const Case& c : cases) {
    GeoEngine engine;
    const double d = engine.Distance(c.lat1, c.lon1, c.lat2, c.lon2);
    // Rounding can push the argument of an arc sine or arc cosine just past 1, which would give
    // NaN; the equal, nearly equal and antipodal pairs are where that threatens.
    EXPECT_FALSE(std::isnan(d)) << c.what;
    EXPECT_NEAR(d, c.metres, c.tolerance) << c.what;
  }
}

TEST(GeoEngineDistance, DistanceToMeasuresFromThePreviousPoint) {
  GeoEngine engine;
  engine.SetStart(0, 0);
  EXPECT_NEAR(engine.DistanceTo(0, 1), 111132.87, 0.01);
  EXPECT_NEAR(engine.DistanceTo(0, 2), 111132.87, 0.01);  // now from 0 N 1 E
  engine.Distance(10, 10, 0, 0);
  EXPECT_NEAR(engine.DistanceTo(0, 1), 111132.87, 0.01);  // Distance leaves its second point behind
}

// The first argument starts a new count at the given position, and the last keeps a leg out of the
// trip. The legs here are 1 and 2 degrees long, so the trip must end at 1 degree and the total at
// 3.
TEST(GeoEngineOdometer, TripExcludesLegsTotalCountsThemAll) {
  GeoEngine engine;
  engine.Odometer(true, 0, 0, false);
  engine.Odometer(false, 0, 1, false);
  const double first = engine.LastLeg();
  engine.Odometer(false, 0, 3, true);
  const double second = engine.LastLeg();
  EXPECT_NEAR(first, 111132.87, 0.01);
  EXPECT_NEAR(second, 2 * 111132.87, 0.1);
  EXPECT_DOUBLE_EQ(engine.TotalDistance(), first + second);
  EXPECT_DOUBLE_EQ(engine.TripDistance(), first);
  // Starting again clears all three counters, and the jump from the old position to 5 N 5 E is not
  // counted as a leg.
  engine.Odometer(true, 5, 5, false);
  EXPECT_EQ(engine.TripDistance(), 0.0);
  EXPECT_EQ(engine.TotalDistance(), 0.0);
  EXPECT_EQ(engine.LastLeg(), 0.0);
}

TEST(GeoEngineOdometer, ResetOfTheGeodesyStateKeepsTheCounters) {
  GeoEngine engine;
  engine.Odometer(true, 0, 0, false);
  engine.Odometer(false, 0, 1, false);
  // Reset concerns datum, projection and calibration. The distance already travelled belongs to
  // the user's journey and must survive it.
  engine.Reset();
  EXPECT_NEAR(engine.TotalDistance(), 111132.87, 0.01);
}

TEST(GeoEngineSpeed, MeasuresBetweenTimedPositions) {
  GeoEngine engine;
  // The first call measures from 0 N 0 E at time 0.
  EXPECT_NEAR(engine.Speed(false, 0, 1, 100), 1111.3287, 1e-3);
  EXPECT_EQ(engine.Speed(false, 0, 2, 100), 0.0);  // same time: 0, but the position is taken
  // From 2 E to 3 E is one degree in 100 s, or 111132.87 / 100 = 1111.3287 m/s. Had the call
  // before not taken its position, this leg would be two degrees long and the speed double.
  EXPECT_NEAR(engine.Speed(false, 0, 3, 200), 1111.3287, 1e-3);
  EXPECT_EQ(engine.Speed(true, 0, 9, 300), 0.0);  // reset only stores
  EXPECT_NEAR(engine.Speed(false, 0, 10, 400), 1111.3287, 1e-3);
  // Times a full 32-bit range apart do not overflow.
  // Times are taken modulo 2^32, as gps gives them: across 2038-01-19 03:14:07 UTC a second is a second.
  EXPECT_EQ(engine.Speed(true, 0, 11, std::numeric_limits<int32_t>::max()), 0.0);
  // From 2147483647 to -2147483648 is one second modulo 2^32, so the one-degree leg gives
  // 111132.87 m/s. A plain signed subtraction would overflow.
  EXPECT_NEAR(engine.Speed(false, 0, 12, std::numeric_limits<int32_t>::min()), 111132.87, 0.1);
  EXPECT_NEAR(engine.Speed(false, 0, 13, std::numeric_limits<int32_t>::min() + 1), 111132.87, 0.1);
  // Back in time is a negative speed, as before.
  EXPECT_NEAR(engine.Speed(false, 0, 14, std::numeric_limits<int32_t>::min()), -111132.87, 0.1);
}

TEST(GeoEngineTiming, RunsWithoutChangingTheState) {
  GeoEngine engine;
  UseExampleDatumAndGrid(engine);
  engine.Timing();
  // This projection needs both the datum and the grid, so it would show if the timing run had left
  // either one changed.
  EXPECT_NEAR(engine.UserToGrid({kUserLat, kUserLon})->easting, kEasting, kMetreTolerance);
}

}  // namespace
}  // namespace trailmark::datums
