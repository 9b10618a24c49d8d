// The 36 procedures of datums.opx through the host: arguments popped in order, by-reference results stored
// into the program's variables, the results pushed.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "frame/leave.h"
#include "host/core/host_session.h"
#include "tests/datums/datum_examples.h"

namespace trailmark::datums {
namespace {

using host::ValueKind;
using namespace testing;  // the example constants

constexpr const char* kLibrary = "datums";

class DatumsProcedures : public ::testing::Test {
 protected:
  host::StackEntry Call(int32_t number) { return session_.Call(kLibrary, number); }

  void Define(int32_t procedure, std::string_view text) {
    session_.Push(text);
    EXPECT_EQ(Call(procedure).real, 0.0);
  }

  void CalibrateExample() {
    Define(2, kPulkovoDatum);
    Define(3, kS42Grid);
    for (const ReferencePoint& p : kReferencePoints) {
      session_.Push(int32_t{p.pixelX}).Push(int32_t{p.pixelY}).Push(p.northing).Push(p.easting);
      EXPECT_EQ(Call(11).real, 0.0);
    }
    session_.Push(int16_t{2}).Push(int16_t{2});
    const host::StackEntry calibrated = Call(12);
    ASSERT_EQ(calibrated.kind, ValueKind::kLong);
    ASSERT_EQ(calibrated.integer, -1);
    session_.Push(int32_t{2}).Push(int32_t{1});
    Call(13);
  }

  // `count` float variables holding `initial`, pushed by reference.
  template <std::size_t N>
  std::array<uint32_t, N> FloatRefs(double initial = 0.0) {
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
  session_.Push(int32_t{kDisplayX}).Push(int32_t{kDisplayY});
  const auto all = FloatRefs<6>();
  EXPECT_EQ(Call(16).real, 0.0);
  EXPECT_NEAR(session_.Float(all[0]), kUserLat, kDegreeTolerance);
  EXPECT_NEAR(session_.Float(all[1]), kUserLon, kDegreeTolerance);
  EXPECT_NEAR(session_.Float(all[2]), kNorthing, kMetreTolerance);
  EXPECT_NEAR(session_.Float(all[3]), kEasting, kMetreTolerance);
  EXPECT_NEAR(session_.Float(all[4]), kWgsLat, kDegreeTolerance);
  EXPECT_NEAR(session_.Float(all[5]), kWgsLon, kDegreeTolerance);

  session_.Push(kWgsLat).Push(kWgsLon);
  const auto back = FloatRefs<4>();
  const uint32_t x = session_.DeclareLong(), y = session_.DeclareLong();
  session_.PushRef(ValueKind::kLong, x).PushRef(ValueKind::kLong, y);
  Call(20);
  EXPECT_NEAR(session_.Float(back[0]), kUserLat, kDegreeTolerance);
  EXPECT_NEAR(session_.Float(back[3]), kEasting, kMetreTolerance);
  EXPECT_NEAR(session_.Long(x), kDisplayX, 2);
  EXPECT_NEAR(session_.Long(y), kDisplayY, 2);

  // The map-pixel forms agree with the display forms at zoom 2/1.
  session_.Push(int32_t{kDisplayX / 2}).Push(int32_t{kDisplayY / 2});
  const auto wgs = FloatRefs<2>();
  Call(17);
  EXPECT_NEAR(session_.Float(wgs[0]), kWgsLat, kDegreeTolerance);
  session_.Push(kWgsLat).Push(kWgsLon).PushRef(ValueKind::kLong, x).PushRef(ValueKind::kLong, y);
  Call(21);
  EXPECT_NEAR(session_.Long(x), kDisplayX / 2, 1);
  session_.Push(kWgsLat).Push(kWgsLon).PushRef(ValueKind::kLong, x).PushRef(ValueKind::kLong, y);
  Call(22);
  EXPECT_NEAR(session_.Long(y), kDisplayY, 2);
}

TEST_F(DatumsProcedures, ShiftsAndProjectionsStoreTheirResults) {
  Define(2, kPulkovoDatum);
  Define(3, kS42Grid);
  struct Case {
    int32_t procedure;
    double in1, in2;
    double out1, out2;
    double tolerance;
  };
  const Case cases[] = {
      {5, kWgsLat, kWgsLon, kUserLat, kUserLon, kDegreeTolerance},
      {6, kUserLat, kUserLon, kWgsLat, kWgsLon, kDegreeTolerance},
      {7, kUserLat, kUserLon, kNorthing, kEasting, kMetreTolerance},
      {8, kNorthing, kEasting, kUserLat, kUserLon, kDegreeTolerance},
      {9, kWgsLat, kWgsLon, kNorthing, kEasting, kMetreTolerance},
      {10, kNorthing, kEasting, kWgsLat, kWgsLon, kDegreeTolerance},
  };
  for (const Case& c : cases) {
    session_.Push(c.in1).Push(c.in2);
    const auto out = FloatRefs<2>();
    EXPECT_EQ(Call(c.procedure).real, 0.0) << c.procedure;
    EXPECT_NEAR(session_.Float(out[0]), c.out1, c.tolerance) << c.procedure;
    EXPECT_NEAR(session_.Float(out[1]), c.out2, c.tolerance) << c.procedure;
  }
}

TEST_F(DatumsProcedures, OutputsThatCannotBeComputedAreStoredAsZero) {
  // No datum: the shifts copy; no grid and no calibration: zeros in every output variable.
  session_.Push(kWgsLat).Push(kWgsLon);
  auto shifted = FloatRefs<2>(99.0);
  Call(5);
  EXPECT_EQ(session_.Float(shifted[0]), kWgsLat);
  EXPECT_EQ(session_.Float(shifted[1]), kWgsLon);
  for (int32_t procedure : {7, 8, 9, 10}) {
    session_.Push(50.0).Push(15.0);
    const auto out = FloatRefs<2>(99.0);
    Call(procedure);
    EXPECT_EQ(session_.Float(out[0]), 0.0) << procedure;
    EXPECT_EQ(session_.Float(out[1]), 0.0) << procedure;
  }
  for (int32_t procedure : {15, 16}) {
    session_.Push(int32_t{10}).Push(int32_t{20});
    const auto out = FloatRefs<6>(99.0);
    Call(procedure);
    for (uint32_t address : out) EXPECT_EQ(session_.Float(address), 0.0) << procedure;
  }
  session_.Push(kWgsLat).Push(kWgsLon);
  const auto all = FloatRefs<4>(99.0);
  const uint32_t x = session_.DeclareLong(77), y = session_.DeclareLong(77);
  session_.PushRef(ValueKind::kLong, x).PushRef(ValueKind::kLong, y);
  Call(19);
  EXPECT_EQ(session_.Float(all[0]), kWgsLat);
  EXPECT_EQ(session_.Float(all[2]), 0.0);
  EXPECT_EQ(session_.Long(x), 0);
  EXPECT_EQ(session_.Long(y), 0);
}

TEST_F(DatumsProcedures, MalformedDefinitionsAreIgnoredSilently) {
  Define(2, kPulkovoDatum);
  Define(2, "Pulkovo CZ;-108;0.0048076;23;-124");
  Define(3, ";0;15;1;1;0;3500000");
  Define(4, "Flat;45;10;30;30;0;0");
  session_.Push(kWgsLat).Push(kWgsLon);
  const auto out = FloatRefs<2>();
  Call(5);
  EXPECT_NEAR(session_.Float(out[0]), kUserLat, kDegreeTolerance);  // the earlier datum is in force
  session_.Push(kUserLat).Push(kUserLon);
  const auto plane = FloatRefs<2>(5.0);
  Call(7);
  EXPECT_EQ(session_.Float(plane[0]), 0.0);  // no projection was accepted
}

TEST_F(DatumsProcedures, TheDefinitionEndsAtItsLength) {
  // Exactly the string's characters reach the parser; a NUL inside ends the text there.
  Define(2, std::string("Pulkovo CZ;-108;0.0048076;23;-124;-84\0;junk", 44));
  session_.Push(kWgsLat).Push(kWgsLon);
  const auto out = FloatRefs<2>();
  Call(5);
  EXPECT_NEAR(session_.Float(out[0]), kUserLat, kDegreeTolerance);
}

TEST_F(DatumsProcedures, CalibrateFailsOnASingularMatrix) {
  for (int i = 0; i < 3; ++i) {
    session_.Push(int32_t{100}).Push(int32_t{100}).Push(5643000.0 + i * 1000).Push(3468000.0 - i * 7000);
    Call(11);
  }
  session_.Push(int16_t{2}).Push(int16_t{2});
  EXPECT_EQ(Call(12).integer, 0);
}

TEST_F(DatumsProcedures, StatisticsBeforeAndAfterTheMapSize) {
  CalibrateExample();
  const auto before = FloatRefs<15>(7.0);
  EXPECT_EQ(Call(33).integer, 0);
  for (uint32_t address : before) EXPECT_EQ(session_.Float(address), 7.0);
  EXPECT_EQ(Call(34).real, 0.0);
  EXPECT_EQ(Call(35).real, 0.0);

  session_.Push(int32_t{60000}).Push(int32_t{40000});
  EXPECT_EQ(Call(14).real, 0.0);
  const auto after = FloatRefs<15>(7.0);
  const host::StackEntry available = Call(33);
  ASSERT_EQ(available.kind, ValueKind::kLong);
  EXPECT_EQ(available.integer, -1);
  const double meanX = Call(34).real;
  const double meanY = Call(35).real;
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
    session_.Gui().SetScreen(screen);
    session_.Push(int32_t{60000}).Push(int32_t{40000});
    Call(14);
    const auto statistics = FloatRefs<15>();
    EXPECT_EQ(Call(33).integer, -1);
    return session_.Float(statistics[12]);
  };
  const double normal = scaleOn(ScreenInfo{});
  const double dense = scaleOn(ScreenInfo{1280, 480, 640 * 15, 240 * 15});
  EXPECT_NEAR(dense, 2.0 * normal, 1e-9 * normal);
}

TEST_F(DatumsProcedures, ZoomConvertsSinglePixels) {
  session_.Push(int32_t{2}).Push(int32_t{1});
  Call(13);
  struct Case {
    int32_t procedure;
    int32_t value;
    int32_t result;
  };
  for (const Case c :
       {Case{23, 27900, 55800}, Case{24, 8692, 4346}, Case{24, -3, -1}, Case{23, 4346, 8692}}) {
    session_.Push(c.value);
    const host::StackEntry result = Call(c.procedure);
    EXPECT_EQ(result.kind, ValueKind::kLong);
    EXPECT_EQ(result.integer, c.result) << c.procedure << " " << c.value;
  }
  session_.Push(int32_t{0}).Push(int32_t{0});
  Call(13);
  session_.Push(int32_t{5});
  EXPECT_EQ(Call(24).integer, 0);  // no crash on a zero zoom
}

TEST_F(DatumsProcedures, DistanceOdometerAndSpeed) {
  session_.Push(0.0).Push(0.0).Push(0.0).Push(1.0);
  EXPECT_NEAR(Call(25).real, 111132.874, 0.01);
  session_.Push(0.0).Push(0.0);
  Call(26);
  session_.Push(0.0).Push(20.0);
  EXPECT_NEAR(Call(27).real, 2222657.48, 0.01);

  session_.Push(int16_t{-1}).Push(0.0).Push(0.0).Push(int16_t{0});
  EXPECT_EQ(Call(28).real, 0.0);
  EXPECT_EQ(Call(29).real, 0.0);
  session_.Push(int16_t{0}).Push(0.0).Push(1.0).Push(int16_t{0});
  Call(28);
  session_.Push(int16_t{0}).Push(0.0).Push(2.0).Push(int16_t{1});
  Call(28);
  EXPECT_NEAR(Call(29).real, 111132.874, 0.01);
  EXPECT_NEAR(Call(30).real, 2 * 111132.874, 0.02);
  EXPECT_NEAR(Call(31).real, 111132.874, 0.01);
  session_.Push(int16_t{7}).Push(0.0).Push(0.0).Push(int16_t{0});  // any non-zero value resets
  Call(28);
  EXPECT_EQ(Call(30).real, 0.0);

  session_.Push(int16_t{0}).Push(0.0).Push(1.0).Push(int32_t{100});
  EXPECT_NEAR(Call(32).real, 1111.32874, 1e-4);  // from 0 N 0 E at time 0
  session_.Push(int16_t{0}).Push(0.0).Push(2.0).Push(int32_t{100});
  EXPECT_EQ(Call(32).real, 0.0);
  session_.Push(int16_t{1}).Push(0.0).Push(3.0).Push(int32_t{150});
  EXPECT_EQ(Call(32).real, 0.0);
}

TEST_F(DatumsProcedures, ResetAndTiming) {
  CalibrateExample();
  EXPECT_EQ(Call(36).real, 0.0);
  EXPECT_EQ(Call(1).real, 0.0);
  session_.Push(int32_t{27900}).Push(int32_t{4346});
  const auto wgs = FloatRefs<2>(3.0);
  Call(17);
  EXPECT_EQ(session_.Float(wgs[0]), 0.0);  // no calibration after the reset
  session_.Push(int16_t{2}).Push(int16_t{2});
  EXPECT_EQ(Call(12).integer, -1);  // the old point records serve again
  Define(3, kS42Grid);
  session_.Push(int32_t{27900}).Push(int32_t{4346});
  const auto again = FloatRefs<2>();
  Call(17);
  // No datum any more: the grid is on WGS 84 and the shift is the identity, so the position moves.
  EXPECT_NEAR(session_.Float(again[0]), kUserLat, 1e-3);
  EXPECT_GT(std::fabs(session_.Float(again[0]) - kWgsLat), 1e-5);
}

TEST_F(DatumsProcedures, NumbersOutsideTheTableAreRefused) {
  for (int32_t number : {0, -1, 37}) {
    try {
      Call(number);
      ADD_FAILURE() << number;
    } catch (const Leave& leave) {
      EXPECT_EQ(leave.Code(), error::kProcedureNumber) << number;
    }
  }
}

}  // namespace
}  // namespace trailmark::datums
