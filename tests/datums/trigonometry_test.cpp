// The shift's own sine, cosine and arctangents against the C library, in units in the last place, over
// millions of seeded arguments in the ranges the conversions use and beyond, and at the special values.
#include "datums/trigonometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace trailmark::datums {
namespace {

// Two kinds of check run here. Seeded sweeps draw arguments from a range and keep only the largest
// distance that UlpDistance finds, so a bad range fails once with its worst case instead of once
// per argument. Hand-picked arguments, such as zeros, infinities, NaN and the neighbours of branch
// points, are checked one by one, through SameDouble where the result must match exactly. The C
// library's result is the reference throughout, and the tests share no state, since each one seeds
// its own generator.
constexpr int kArguments = 1'000'000;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Distance in representable doubles (the same sign of zero counts as equal; a sign change counts through 0).
int64_t UlpDistance(double a, double b) {
  // Maps the bit pattern to an integer that grows with the value, so neighbouring doubles differ
  // by 1. Negative doubles have the top bit set and would otherwise run backwards: -0.0 maps to 0
  // and -5e-324 to -1, which puts -5e-324 and 5e-324 two apart.
  const auto ordered = [](double value) {
    int64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits < 0 ? std::numeric_limits<int64_t>::min() - bits : bits;
  };
  return std::llabs(ordered(a) - ordered(b));
}

bool SameDouble(double a, double b) {
  // NaN equals nothing, itself included, so it needs its own case; its sign and payload are
  // ignored.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // The sign test is what tells 0.0 from -0.0, which == takes as equal.
  return a == b && std::signbit(a) == std::signbit(b);
}

struct Range {
  const char* what;
  double low;
  double high;
};

TEST(Trigonometry, SinCosWithinOneUlpOfTheCLibrary) {
  const Range ranges[] = {
      {"tiny", -1e-6, 1e-6},     {"quarter turn", -0.8, 0.8},    {"latitudes", -1.6, 1.6},
      {"longitudes", -3.2, 3.2}, {"several turns", -40.0, 40.0}, {"up to the C library", -8e5, 8e5},
  };
  // One generator runs through all the ranges, so adding or reordering a range changes the
  // arguments drawn for those after it.
  std::mt19937_64 random(20240515);
  for (const Range& range : ranges) {
    std::uniform_real_distribution<double> argument(range.low, range.high);
    int64_t worstSin = 0;
    int64_t worstCos = 0;
    for (int i = 0; i < kArguments; ++i) {
      const double x = argument(random);
      const SineCosine mine = SinCos(x);
      worstSin = std::max(worstSin, UlpDistance(mine.sin, std::sin(x)));
      worstCos = std::max(worstCos, UlpDistance(mine.cos, std::cos(x)));
    }
    EXPECT_LE(worstSin, 1) << range.what;
    EXPECT_LE(worstCos, 1) << range.what;
    std::printf("worst: SinCos over %s: sin %lld ulp, cos %lld ulp\n", range.what,
                static_cast<long long>(worstSin), static_cast<long long>(worstCos));
  }
}

TEST(Trigonometry, SinCosNearMultiplesOfAQuarterTurnKeepsTheSmallValues) {
  // Where the sine or cosine is tiny the reduction's tail decides: compared in absolute terms to the C
  // library, and the small results keep their relative accuracy.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> offset(-1e-9, 1e-9);
  for (int k = -40; k <= 40; ++k) {
    // For k = 1 this double is not quite a quarter turn: its cosine is about 6.1e-17, where one
    // ulp is only about 1.2e-32.
    const double centre = k * 1.5707963267948966;
    for (const double x : {centre, std::nextafter(centre, kInfinity), std::nextafter(centre, -kInfinity),
                           centre + offset(random)}) {
      const SineCosine mine = SinCos(x);
      EXPECT_LE(UlpDistance(mine.sin, std::sin(x)), 1) << "sin " << x;
      EXPECT_LE(UlpDistance(mine.cos, std::cos(x)), 1) << "cos " << x;
    }
  }
}

TEST(Trigonometry, SinCosSpecialValuesAreTheCLibrarys) {
  // 1e6 and 1e300 lie beyond the 8e5 that the sweep reaches, and here the results must be
  // identical, not just one ulp apart.
  for (const double x : {0.0, -0.0, 1e-300, -1e-300, 5e-324, 1e6, -1e6, 1e300, kInfinity, -kInfinity, kNaN}) {
    const SineCosine mine = SinCos(x);
    EXPECT_TRUE(SameDouble(mine.sin, std::sin(x))) << x;
    EXPECT_TRUE(SameDouble(mine.cos, std::cos(x))) << x;
  }
}

TEST(Trigonometry, AtanWithinOneUlpOfTheCLibrary) {
  const Range ranges[] = {
      {"small", -0.01, 0.01},  {"each reduction", -3.0, 3.0},   {"latitude tangents", 0.9, 1.5},
      {"wide", -100.0, 100.0}, {"near the poles", -1e12, 1e12},
  };
  std::mt19937_64 random(1942);
  for (const Range& range : ranges) {
    std::uniform_real_distribution<double> argument(range.low, range.high);
    int64_t worst = 0;
    for (int i = 0; i < kArguments; ++i) {
      const double x = argument(random);
      worst = std::max(worst, UlpDistance(Atan(x), std::atan(x)));
    }
    EXPECT_LE(worst, 1) << range.what;
    std::printf("worst: Atan over %s: %lld ulp\n", range.what, static_cast<long long>(worst));
  }
}

TEST(Trigonometry, AtanAtTheReductionBoundariesAndSpecialValues) {
  for (const double boundary : {0.4375, 0.6875, 1.1875, 2.4375, 0x1p60}) {
    // The boundary and its two neighbours land on both sides of a branch, whichever side owns the
    // boundary itself.
    for (const double x : {boundary, std::nextafter(boundary, 0.0), std::nextafter(boundary, kInfinity)}) {
      EXPECT_LE(UlpDistance(Atan(x), std::atan(x)), 1) << x;
      EXPECT_LE(UlpDistance(Atan(-x), std::atan(-x)), 1) << -x;
    }
  }
  for (const double x : {0.0, -0.0, 5e-324, -1e-300, 1e300, -1e300, kInfinity, -kInfinity, kNaN})
    EXPECT_TRUE(SameDouble(Atan(x), std::atan(x))) << x;
}

TEST(Trigonometry, Atan2WithinTwoUlpsOfTheCLibraryInEveryQuadrant) {
  // Geocentric coordinates as the shift meets them, and all directions.
  std::mt19937_64 random(84);
  std::uniform_real_distribution<double> coordinate(-7e6, 7e6);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int64_t worst = 0;
  for (int i = 0; i < kArguments; ++i) {
    // Odd turns keep x within 0.001 of zero, so most of those directions lie close to the y axis.
    // Drawing y and x in separate statements fixes which takes the next random number.
    const double y = i % 2 == 0 ? coordinate(random) : unit(random);
    const double x = i % 2 == 0 ? coordinate(random) : unit(random) * 1e-3;
    worst = std::max(worst, UlpDistance(Atan2(y, x), std::atan2(y, x)));
  }
  EXPECT_LE(worst, 2);
  std::printf("worst: Atan2 %lld ulp\n", static_cast<long long>(worst));
}

TEST(Trigonometry, Atan2SpecialValuesAreTheCLibrarys) {
  const double values[] = {0.0, -0.0, 1.0, -1.0, 1e-310, -1e300, kInfinity, -kInfinity, kNaN};
  for (const double y : values) {
    for (const double x : values) {
      const double mine = Atan2(y, x);
      const double theirs = std::atan2(y, x);
      // SameDouble accepts a pair of NaNs, which UlpDistance does not recognise.
      EXPECT_TRUE(SameDouble(mine, theirs) || UlpDistance(mine, theirs) <= 1) << y << ", " << x;
      // UlpDistance counts 0.0 and -0.0 as equal, so a lost sign, as in Atan2(-0.0, 1.0), would
      // pass the check above.
      EXPECT_EQ(std::signbit(mine), std::signbit(theirs)) << y << ", " << x;
    }
  }
}

}  // namespace
}  // namespace trailmark::datums
