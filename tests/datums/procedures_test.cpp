// The 36 procedures of datums.opx through the host: arguments popped in order, by-reference results stored
// into the program's variables, the results pushed.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>

#include "datums/datums_library.h"
#include "frame/leave.h"
#include "host/core/host_session.h"
#include "tests/datums/datum_examples.h"

namespace trailmark::datums {
namespace {

using host::ValueKind;
using namespace testing;  // the example constants

using DatumsProcedure = ProcedureId<DatumsLibrary>;

// Fixture around one HostSession. A test pushes a procedure's inputs, then the references for its
// results, makes the call, and reads the results back from the session's variables by address.
// Datum, grid, calibration, zoom, start point and odometer live in the session from one call to
// the next, so the order of calls inside a test matters. GoogleTest builds a new fixture for each
// test, so none of that state crosses over.
class DatumsProcedures : public ::testing::Test {
 protected:
  host::StackEntry Call(DatumsProcedure procedure) { return session_.Call(procedure); }

  // A return of 0.0 does not prove that the text was accepted: the malformed definitions further
  // down go through here and pass the same check. To see whether a definition took effect, run a
  // conversion afterwards.
  void Define(DatumsProcedure procedure, std::string_view text) {
    session_.Push(text);
    EXPECT_EQ(Call(procedure).real, 0.0);
  }

  // An ASSERT that fails in here leaves this helper, not the test that called it, which then
  // carries on without a calibration. The return type has to stay void for ASSERT to compile.
  void CalibrateExample() {
    Define("DatSetDatum", kPulkovoDatum);
    Define("DatSetGrid", kS42Grid);
    for (const ReferencePoint& p : kReferencePoints) {
      session_.Push(int32_t{p.pixelX}).Push(int32_t{p.pixelY}).Push(p.northing).Push(p.easting);
      EXPECT_EQ(Call("DatAddCalPoint").real, 0.0);
    }
    // These two stay int16_t, while pixels and zoom are pushed as int32_t; the pushed C++ type
    // selects the kind of stack entry. Success comes back as the long -1, failure as 0.
    session_.Push(int16_t{2}).Push(int16_t{2});
    const host::StackEntry calibrated = Call("DatCalibrate&");
    ASSERT_EQ(calibrated.kind, ValueKind::kLong);
    ASSERT_EQ(calibrated.integer, -1);
    // Zoom 2/1 makes a display pixel number twice the map pixel number, which the tests rely on
    // when they halve kDisplayX and kDisplayY.
    session_.Push(int32_t{2}).Push(int32_t{1});
    Call("DatSetZoom");
  }

  // `count` float variables holding `initial`, pushed by reference.
  template <std::size_t N>
  std::array<uint32_t, N> FloatRefs(double initial = 0.0) {
    // Declares and pushes in one step, so it must come after the input arguments and right before
    // the call. The array keeps the order of pushing: element 0 is the first output. A non-zero
    // `initial` lets a test tell a stored zero from a variable that was left alone.
    std::array<uint32_t, N> addresses{};
    for (uint32_t& address : addresses) {
      address = session_.DeclareFloat(initial);
      session_.PushRef(ValueKind::kFloat, address);
    }
    return addresses;
  }

  host::HostSession session_;
};

TEST_F(DatumsProcedures, TheWorkedExampleThroughTheProcedures) {
  CalibrateExample();
  // Two inputs, then six outputs in the order user latitude and longitude, northing and easting,
  // WGS 84 latitude and longitude.
  session_.Push(int32_t{kDisplayX}).Push(int32_t{kDisplayY});
  const auto all = FloatRefs<6>();
  EXPECT_EQ(Call("DatDisplayToAll").real, 0.0);
  EXPECT_NEAR(session_.Float(all[0]), kUserLat, kDegreeTolerance);
  EXPECT_NEAR(session_.Float(all[1]), kUserLon, kDegreeTolerance);
  EXPECT_NEAR(session_.Float(all[2]), kNorthing, kMetreTolerance);
  EXPECT_NEAR(session_.Float(all[3]), kEasting, kMetreTolerance);
  EXPECT_NEAR(session_.Float(all[4]), kWgsLat, kDegreeTolerance);
  EXPECT_NEAR(session_.Float(all[5]), kWgsLon, kDegreeTolerance);

  session_.Push(kWgsLat).Push(kWgsLon);
  const auto back = FloatRefs<4>();
  // The two pixel outputs are longs, so they cannot come from FloatRefs. Declared once, they are
  // pushed again for each later call that fills them.
  const uint32_t x = session_.DeclareLong(), y = session_.DeclareLong();
  session_.PushRef(ValueKind::kLong, x).PushRef(ValueKind::kLong, y);
  Call("DatWgsToAllDisplay");
  EXPECT_NEAR(session_.Float(back[0]), kUserLat, kDegreeTolerance);
  EXPECT_NEAR(session_.Float(back[3]), kEasting, kMetreTolerance);
  // Two display pixels at zoom 2/1 are one map pixel, the same slack as the 1 allowed for
  // DatWgsToPixel below.
  EXPECT_NEAR(session_.Long(x), kDisplayX, 2);
  EXPECT_NEAR(session_.Long(y), kDisplayY, 2);

  // The map-pixel forms agree with the display forms at zoom 2/1.
  session_.Push(int32_t{kDisplayX / 2}).Push(int32_t{kDisplayY / 2});
  const auto wgs = FloatRefs<2>();
  Call("DatPixelToWgs");
  EXPECT_NEAR(session_.Float(wgs[0]), kWgsLat, kDegreeTolerance);
  session_.Push(kWgsLat).Push(kWgsLon).PushRef(ValueKind::kLong, x).PushRef(ValueKind::kLong, y);
  Call("DatWgsToPixel");
  EXPECT_NEAR(session_.Long(x), kDisplayX / 2, 1);
  session_.Push(kWgsLat).Push(kWgsLon).PushRef(ValueKind::kLong, x).PushRef(ValueKind::kLong, y);
  Call("DatWgsToDisplay");
  EXPECT_NEAR(session_.Long(y), kDisplayY, 2);
}

TEST_F(DatumsProcedures, ShiftsAndProjectionsStoreTheirResults) {
  // Datum and grid are enough here: these six conversions involve no pixels, so no calibration is
  // made.
  Define("DatSetDatum", kPulkovoDatum);
  Define("DatSetGrid", kS42Grid);
  // One row per procedure: in1 and in2 are pushed in that order, out1 and out2 are the expected
  // results. The tolerance follows the unit of the output, degrees or metres.
  struct Case {
    DatumsProcedure procedure;
    double in1, in2;
    double out1, out2;
    double tolerance;
  };
  const Case cases[] = {
      {"DatWgsToUser", kWgsLat, kWgsLon, kUserLat, kUserLon, kDegreeTolerance},
      {"DatUserToWgs", kUserLat, kUserLon, kWgsLat, kWgsLon, kDegreeTolerance},
      {"DatUserToGrid", kUserLat, kUserLon, kNorthing, kEasting, kMetreTolerance},
      {"DatGridToUser", kNorthing, kEasting, kUserLat, kUserLon, kDegreeTolerance},
      {"DatWgsToGrid", kWgsLat, kWgsLon, kNorthing, kEasting, kMetreTolerance},
      {"DatGridToWgs", kNorthing, kEasting, kWgsLat, kWgsLon, kDegreeTolerance},
  };
  for (const Case& c : cases) {
    session_.Push(c.in1).Push(c.in2);
    const auto out = FloatRefs<2>();
    EXPECT_EQ(Call(c.procedure).real, 0.0) << c.procedure.Name();
    EXPECT_NEAR(session_.Float(out[0]), c.out1, c.tolerance) << c.procedure.Name();
    EXPECT_NEAR(session_.Float(out[1]), c.out2, c.tolerance) << c.procedure.Name();
  }
}

TEST_F(DatumsProcedures, OutputsThatCannotBeComputedAreStoredAsZero) {
  // No datum: the shifts copy; no grid and no calibration: zeros in every output variable.
  session_.Push(kWgsLat).Push(kWgsLon);
  // Starting at 99.0 shows that the procedure really wrote the variables. The comparison is exact
  // because without a datum the position is copied, not recomputed.
  auto shifted = FloatRefs<2>(99.0);
  Call("DatWgsToUser");
  EXPECT_EQ(session_.Float(shifted[0]), kWgsLat);
  EXPECT_EQ(session_.Float(shifted[1]), kWgsLon);
  // The list type is spelled out because a bare list of literals would deduce const char*, which
  // has no Name() for the failure messages.
  for (const DatumsProcedure procedure : std::initializer_list<DatumsProcedure>{
           "DatUserToGrid", "DatGridToUser", "DatWgsToGrid", "DatGridToWgs"}) {
    session_.Push(50.0).Push(15.0);
    const auto out = FloatRefs<2>(99.0);
    Call(procedure);
    EXPECT_EQ(session_.Float(out[0]), 0.0) << procedure.Name();
    EXPECT_EQ(session_.Float(out[1]), 0.0) << procedure.Name();
  }
  for (const DatumsProcedure procedure :
       std::initializer_list<DatumsProcedure>{"DatPixelToAll", "DatDisplayToAll"}) {
    session_.Push(int32_t{10}).Push(int32_t{20});
    const auto out = FloatRefs<6>(99.0);
    Call(procedure);
    for (uint32_t address : out) EXPECT_EQ(session_.Float(address), 0.0) << procedure.Name();
  }
  // A mixed result: the user position can still be given, as a copy, while northing and both
  // pixels must be overwritten with zero.
  session_.Push(kWgsLat).Push(kWgsLon);
  const auto all = FloatRefs<4>(99.0);
  const uint32_t x = session_.DeclareLong(77), y = session_.DeclareLong(77);
  session_.PushRef(ValueKind::kLong, x).PushRef(ValueKind::kLong, y);
  Call("DatWgsToAll");
  EXPECT_EQ(session_.Float(all[0]), kWgsLat);
  EXPECT_EQ(session_.Float(all[2]), 0.0);
  EXPECT_EQ(session_.Long(x), 0);
  EXPECT_EQ(session_.Long(y), 0);
}

TEST_F(DatumsProcedures, MalformedDefinitionsAreIgnoredSilently) {
  Define("DatSetDatum", kPulkovoDatum);
  // Four numbers where a datum has five: the text stops after -124. The grid on the next line has
  // an empty name, and the conic has two equal parallels of 30 degrees. The conversions below show
  // that none of the three took effect.
  Define("DatSetDatum", "Pulkovo CZ;-108;0.0048076;23;-124");
  Define("DatSetGrid", ";0;15;1;1;0;3500000");
  Define("DatSetConic", "Flat;45;10;30;30;0;0");
  session_.Push(kWgsLat).Push(kWgsLon);
  const auto out = FloatRefs<2>();
  Call("DatWgsToUser");
  EXPECT_NEAR(session_.Float(out[0]), kUserLat, kDegreeTolerance);  // the earlier datum is in force
  session_.Push(kUserLat).Push(kUserLon);
  const auto plane = FloatRefs<2>(5.0);
  Call("DatUserToGrid");
  EXPECT_EQ(session_.Float(plane[0]), 0.0);  // no projection was accepted
}

// The length 44 is needed because std::string would otherwise stop at the first NUL. It covers the
// 37 characters of the definition, the NUL, the five of ";junk" and the literal's own terminator,
// so the tail does reach the procedure.
TEST_F(DatumsProcedures, TheDefinitionEndsAtItsLength) {
  // Exactly the string's characters reach the parser; a NUL inside ends the text there.
  Define("DatSetDatum", std::string("Pulkovo CZ;-108;0.0048076;23;-124;-84\0;junk", 44));
  session_.Push(kWgsLat).Push(kWgsLon);
  const auto out = FloatRefs<2>();
  Call("DatWgsToUser");
  EXPECT_NEAR(session_.Float(out[0]), kUserLat, kDegreeTolerance);
}

TEST_F(DatumsProcedures, CalibrateFailsOnASingularMatrix) {
  // Three different ground positions on the same pixel: northings 5643000, 5644000 and 5645000 all
  // at 100, 100. No pixel-to-ground fit can be solved from that. Adding the points raises nothing;
  // the failure shows when DatCalibrate& returns 0.
  for (int i = 0; i < 3; ++i) {
    session_.Push(int32_t{100}).Push(int32_t{100}).Push(5643000.0 + i * 1000).Push(3468000.0 - i * 7000);
    Call("DatAddCalPoint");
  }
  session_.Push(int16_t{2}).Push(int16_t{2});
  EXPECT_EQ(Call("DatCalibrate&").integer, 0);
}

TEST_F(DatumsProcedures, StatisticsBeforeAndAfterTheMapSize) {
  CalibrateExample();
  const auto before = FloatRefs<15>(7.0);
  EXPECT_EQ(Call("DatMapStats&").integer, 0);
  // Unlike the conversions, which store zeros, the statistics leave all 15 variables as they were
  // when they return 0. Callers have to look at the return value before using the numbers.
  for (uint32_t address : before) EXPECT_EQ(session_.Float(address), 7.0);
  EXPECT_EQ(Call("DatMetresPerPixelX").real, 0.0);
  EXPECT_EQ(Call("DatMetresPerPixelY").real, 0.0);

  session_.Push(int32_t{60000}).Push(int32_t{40000});
  EXPECT_EQ(Call("DatSetMapSize").real, 0.0);
  // Element 12 is the scale. On the default screen 9600 * 0.0176388888889 is 169.33 mm for 640
  // pixels, or 3.78 pixels per millimetre, so 8.43 metres per pixel gives a scale of about
  // 1:31,900.
  const auto after = FloatRefs<15>(7.0);
  const host::StackEntry available = Call("DatMapStats&");
  ASSERT_EQ(available.kind, ValueKind::kLong);
  EXPECT_EQ(available.integer, -1);
  const double meanX = Call("DatMetresPerPixelX").real;
  const double meanY = Call("DatMetresPerPixelY").real;
  EXPECT_NEAR(meanX, 8.43, 0.05);
  EXPECT_EQ(session_.Float(after[0]), meanX);  // the means come first
  EXPECT_EQ(session_.Float(after[1]), meanY);
  EXPECT_NEAR(session_.Float(after[2]), meanX, 0.02);  // then the centre
  // Scale on the emulated 96 dpi screen: metres per pixel * 1000 * pixels per millimetre.
  EXPECT_NEAR(session_.Float(after[12]), meanX * 1000.0 * 640.0 / (9600 * 0.0176388888889), 1e-6);
  EXPECT_LT(session_.Float(after[14]), 0.01);
}

TEST_F(DatumsProcedures, TheMapSizeReadsTheHostsEmulatedScreen) {
  CalibrateExample();
  // The same physical width with twice the pixels halves the millimetres per pixel, doubling the scale.
  const auto scaleOn = [&](ScreenInfo screen) {
    // The screen is set before the map size, so both DatSetMapSize and DatMapStats& run with the
    // new one.
    session_.Gui().SetScreen(screen);
    session_.Push(int32_t{60000}).Push(int32_t{40000});
    Call("DatSetMapSize");
    const auto statistics = FloatRefs<15>();
    EXPECT_EQ(Call("DatMapStats&").integer, -1);
    return session_.Float(statistics[12]);
  };
  const double normal = scaleOn(ScreenInfo{});
  // 1280 pixels over 9600 units and 480 over 3600 are the same density, twice the 640 over 9600 of
  // the default screen.
  const double dense = scaleOn(ScreenInfo{1280, 480, 640 * 15, 240 * 15});
  EXPECT_NEAR(dense, 2.0 * normal, 1e-9 * normal);
}

TEST_F(DatumsProcedures, ZoomConvertsSinglePixels) {
  session_.Push(int32_t{2}).Push(int32_t{1});
  Call("DatSetZoom");
  struct Case {
    DatumsProcedure procedure;
    int32_t value;
    int32_t result;
  };
  // At zoom 2/1 the display value is doubled and the map value halved: 27900 becomes 55800, 8692
  // becomes 4346. The -3 fixes the rounding: -1.5 is cut toward zero to -1, where rounding down
  // would give -2.
  for (const Case c : {Case{"DatToDisplay&", 27900, 55800}, Case{"DatToMap&", 8692, 4346},
                       Case{"DatToMap&", -3, -1}, Case{"DatToDisplay&", 4346, 8692}}) {
    session_.Push(c.value);
    const host::StackEntry result = Call(c.procedure);
    EXPECT_EQ(result.kind, ValueKind::kLong);
    EXPECT_EQ(result.integer, c.result) << c.procedure.Name() << " " << c.value;
  }
  session_.Push(int32_t{0}).Push(int32_t{0});
  Call("DatSetZoom");
  session_.Push(int32_t{5});
  EXPECT_EQ(Call("DatToMap&").integer, 0);  // no crash on a zero zoom
}

TEST_F(DatumsProcedures, DistanceOdometerAndSpeed) {
  session_.Push(0.0).Push(0.0).Push(0.0).Push(1.0);
  EXPECT_NEAR(Call("DatDistance").real, 111132.874, 0.01);
  session_.Push(0.0).Push(0.0);
  Call("DatSetStart");
  // Measured from the start point stored by DatSetStart. The distance grows in proportion to the
  // angle: 20 * 111132.874 = 2222657.48.
  session_.Push(0.0).Push(20.0);
  EXPECT_NEAR(Call("DatDistanceTo").real, 2222657.48, 0.01);

  // The first flag resets the odometer and makes 0, 0 the point from which the next leg is
  // measured; the last flag restarts the trip.
  session_.Push(int16_t{-1}).Push(0.0).Push(0.0).Push(int16_t{0});
  EXPECT_EQ(Call("DatOdometer").real, 0.0);
  EXPECT_EQ(Call("DatTripDistance").real, 0.0);
  session_.Push(int16_t{0}).Push(0.0).Push(1.0).Push(int16_t{0});
  Call("DatOdometer");
  // With the trip flag set, the trip reads one leg of 111132.874 afterwards while the total holds
  // both legs.
  session_.Push(int16_t{0}).Push(0.0).Push(2.0).Push(int16_t{1});
  Call("DatOdometer");
  EXPECT_NEAR(Call("DatTripDistance").real, 111132.874, 0.01);
  EXPECT_NEAR(Call("DatTotalDistance").real, 2 * 111132.874, 0.02);
  EXPECT_NEAR(Call("DatLastLeg").real, 111132.874, 0.01);
  session_.Push(int16_t{7}).Push(0.0).Push(0.0).Push(int16_t{0});  // any non-zero value resets
  Call("DatOdometer");
  EXPECT_EQ(Call("DatTotalDistance").real, 0.0);

  session_.Push(int16_t{0}).Push(0.0).Push(1.0).Push(int32_t{100});
  EXPECT_NEAR(Call("DatSpeed").real, 1111.32874, 1e-4);  // from 0 N 0 E at time 0
  // The time is again 100, so no time has passed and the speed is 0 instead of a division by zero.
  // In the next call 50 units have passed and the position has moved, but the non-zero flag
  // restarts the measurement and gives 0 as well.
  session_.Push(int16_t{0}).Push(0.0).Push(2.0).Push(int32_t{100});
  EXPECT_EQ(Call("DatSpeed").real, 0.0);
  session_.Push(int16_t{1}).Push(0.0).Push(3.0).Push(int32_t{150});
  EXPECT_EQ(Call("DatSpeed").real, 0.0);
}

TEST_F(DatumsProcedures, ResetAndTiming) {
  CalibrateExample();
  EXPECT_EQ(Call("DatTiming").real, 0.0);
  EXPECT_EQ(Call("DatReset").real, 0.0);
  session_.Push(int32_t{27900}).Push(int32_t{4346});
  // The 3.0 shows that the zero checked below was stored by the call.
  const auto wgs = FloatRefs<2>(3.0);
  Call("DatPixelToWgs");
  EXPECT_EQ(session_.Float(wgs[0]), 0.0);  // no calibration after the reset
  session_.Push(int16_t{2}).Push(int16_t{2});
  EXPECT_EQ(Call("DatCalibrate&").integer, -1);  // the old point records serve again
  Define("DatSetGrid", kS42Grid);
  session_.Push(int32_t{27900}).Push(int32_t{4346});
  const auto again = FloatRefs<2>();
  Call("DatPixelToWgs");
  // No datum any more: the grid is on WGS 84 and the shift is the identity, so the position moves.
  EXPECT_NEAR(session_.Float(again[0]), kUserLat, 1e-3);
  // With the datum still in force the latitude would come out at kWgsLat; a gap of more than 1e-5
  // degrees proves that the reset dropped it.
  EXPECT_GT(std::fabs(session_.Float(again[0]) - kWgsLat), 1e-5);
}

TEST_F(DatumsProcedures, NumbersOutsideTheTableAreRefused) {
  // Just below the table, a negative number and just past its end. The raw number goes straight to
  // the session, and the refusal arrives as a thrown Leave, so a call that returns normally is the
  // failure.
  for (int32_t number : {0, -1, DatumsLibrary::kProcedureCount + 1}) {
    try {
      session_.Call(DatumsLibrary::kName, number);
      ADD_FAILURE() << number;
    } catch (const Leave& leave) {
      EXPECT_EQ(leave.Code(), error::kProcedureNumber) << number;
    }
  }
}

}  // namespace
}  // namespace trailmark::datums
