// Sine and cosine together, arctangent and four-quadrant arctangent for the datum shift, inlined and without
// the C library's calls: the shift takes two sines and cosines per point, and the arctangents where its turn
// is not small (datum_shift.h); they lie on its critical path.
//
// Method: Cody and Waite's argument reduction and polynomial kernels in the style of fdlibm.
// - SinCos: x is reduced by the nearest multiple k of pi/2, with pi/2 split into 33 + 33 + 53 bits so that
//   the first two products are exact for |k| < 2^20, and the remainder is carried as a head and a tail. On
//   [-pi/4, pi/4], sin r = r + r^3 S(r^2) and cos r = 1 - r^2/2 + r^4 C(r^2), S of degree 6 and C of
//   degree 5 fitted at the Chebyshev nodes (fit errors below 1e-20 and 2e-18); the tail enters to first
//   order. From 2^19 pi/2 (about 823550) on, and for infinities and NaN, the C library answers.
// - Atan of a quotient y / x: t = (y - c x) / (x + c y) with c = 0, 1/2, 1 or 2, or t = -x / y beyond
//   39/16, keeps |t| <= 7/16 with one division and an exact numerator; atan(y / x) = atan c + t + t^3 A(t^2),
//   atan c held as a head and a tail, A of degree 11 (fit error below 4e-18). The reduction is chosen
//   without branches. Atan is the quotient x / 1.
// - Atan2: the arctangent of |y| / |x| put in its quadrant, pi held as a head and a tail; zero or subnormal
//   x, infinities and NaN go to the C library.
// Errors against long double over millions of seeded arguments: SinCos below 0.9 units in the last place,
// Atan below 0.8, Atan2 below 1.5 (the quotient's rounding adds to the arctangent's). Against the C library
// (tests/datums/trigonometry_test.cpp) SinCos and Atan differ by at most 1 unit, Atan2 by at most 2.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace trailmark::datums {

struct SineCosine {
  double sin = 0.0;
  double cos = 0.0;
};

namespace trig_detail {

// 2/pi, and pi/2 as 33 + 33 + 53 bits (P1 + P2 + P3 leaves 1e-37).
inline constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
inline constexpr double kPio2Part1 = 0x1.921fb54400000p+0;
inline constexpr double kPio2Part2 = 0x1.0b4611a600000p-34;
inline constexpr double kPio2Part3 = 0x1.3198a2e037073p-69;
// Adding and subtracting 1.5 * 2^52 rounds to the nearest integer (ties to even) below 2^51.
inline constexpr double kRoundShift = 0x1.8p52;
inline constexpr double kReductionLimit = 0x1p19 * 1.5707963267948966;

// sin r = r + r^3 (S0 + S1 z + ... + S6 z^6), z = r^2, |r| <= pi/4.
inline constexpr double kS0 = -0x1.5555555555555p-3;
inline constexpr double kS1 = 0x1.1111111111110p-7;
inline constexpr double kS2 = -0x1.a01a01a01992fp-13;
inline constexpr double kS3 = 0x1.71de3a545f836p-19;
inline constexpr double kS4 = -0x1.ae645410e937bp-26;
inline constexpr double kS5 = 0x1.61217d9252c03p-33;
inline constexpr double kS6 = -0x1.ab16f5caa198ap-41;
// cos r = 1 - z/2 + z^2 (C0 + C1 z + ... + C5 z^5).
inline constexpr double kC0 = 0x1.5555555555555p-5;
inline constexpr double kC1 = -0x1.6c16c16c16963p-10;
inline constexpr double kC2 = 0x1.a01a019f4ddfdp-16;
inline constexpr double kC3 = -0x1.27e4fa16cc2d1p-22;
inline constexpr double kC4 = 0x1.1eeb67d026ec6p-29;
inline constexpr double kC5 = -0x1.907cd8ff5ede7p-37;
// atan t = t + t z (A0 + A1 z + ... + A11 z^11), z = t^2, |t| <= 7/16.
inline constexpr double kA[12] = {-0x1.5555555555555p-2, 0x1.99999999998c3p-3,  -0x1.2492492485320p-3,
                                  0x1.c71c71bd16f05p-4,  -0x1.745d1548eea0bp-4, 0x1.3b13757177a9ep-4,
                                  -0x1.110c971163314p-4, 0x1.e17007d034c5dp-5,  -0x1.ab569af6606b8p-5,
                                  0x1.6ff4d8c8faf06p-5,  -0x1.0f4592322c26bp-5, 0x1.e3a2a8148facdp-7};

// The reductions of atan(y / x): t = (a y - b x) / (d y + e x) = (y/x - c) / (1 + c y/x), and atan c as a
// head and a tail. With c a power of two (or 0) and y/x within [c/2, 2c], a y - b x is exact (Sterbenz) and
// only the denominator and the quotient round.
struct AtanReduction {
  double a;
  double b;
  double d;
  double e;
  double head;
  double tail;
};
inline constexpr AtanReduction kAtanReductions[5] = {
    {1.0, 0.0, 0.0, 1.0, 0.0, 0.0},                                     // [0, 7/16): t = y/x
    {1.0, 0.5, 0.5, 1.0, 0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},  // [7/16, 11/16): c = 1/2
    {1.0, 1.0, 1.0, 1.0, 0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},  // [11/16, 19/16): c = 1
    {1.0, 2.0, 2.0, 1.0, 0x1.1b6e192ebbe44p+0, 0x1.b1b466a88828ep-54},  // [19/16, 39/16): c = 2
    {0.0, 1.0, 1.0, 0.0, 0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54},  // beyond: t = -x/y
};
inline constexpr double kHalfPiHead = 0x1.921fb54442d18p+0;
inline constexpr double kPiHead = 0x1.921fb54442d18p+1;
inline constexpr double kPiTail = 0x1.1a62633145c07p-53;
// The ratio form keeps its products finite and normal between these.
inline constexpr double kRatioSmallest = 0x1p-960;
inline constexpr double kRatioLargest = 0x1p960;

// atan(y / x) for 0 <= y <= 2^960 and 2^-960 <= x <= 2^960, without forming y / x: one division, |t| <= 7/16.
[[gnu::always_inline]] inline double AtanOfRatio(double y, double x) noexcept {
  const int index = (y >= 0.4375 * x) + (y >= 0.6875 * x) + (y >= 1.1875 * x) + (y >= 2.4375 * x);
  const AtanReduction& reduction = kAtanReductions[index];
  const double t = (reduction.a * y - reduction.b * x) / (reduction.d * y + reduction.e * x);
  const double z = t * t;
  const double z2 = z * z;
  const double z4 = z2 * z2;
  const double z8 = z4 * z4;
  // Estrin's scheme: the pairs, then their pairs, each level waiting only for the next power of z.
  const double p01 = kA[0] + kA[1] * z;
  const double p23 = kA[2] + kA[3] * z;
  const double p45 = kA[4] + kA[5] * z;
  const double p67 = kA[6] + kA[7] * z;
  const double p89 = kA[8] + kA[9] * z;
  const double p1011 = kA[10] + kA[11] * z;
  const double p03 = p01 + p23 * z2;
  const double p47 = p45 + p67 * z2;
  const double p811 = p89 + p1011 * z2;
  const double polynomial = (p03 + p47 * z4) + p811 * z8;
  const double tail = t * z * polynomial;
  return reduction.head + ((tail + reduction.tail) + t);
}

[[gnu::always_inline]] inline bool InRatioRange(double y, double x) noexcept {
  return x >= kRatioSmallest && x <= kRatioLargest && y <= kRatioLargest;
}

}  // namespace trig_detail

[[gnu::always_inline]] inline SineCosine SinCos(double x) noexcept {
  using namespace trig_detail;
  if (!(std::fabs(x) < kReductionLimit)) return {std::sin(x), std::cos(x)};
  // Here sin x rounds to x and cos x to 1; this also keeps the sign of a zero.
  if (std::fabs(x) < 0x1p-27) return {x, 1.0};
  const double k = (x * kTwoOverPi + kRoundShift) - kRoundShift;
  // x - k P1 and k P2 are exact; the rounding errors of the two subtractions are recovered (Fast2Sum), so
  // the tail stays within about an ulp of the head.
  const double t1 = x - k * kPio2Part1;
  const double kp2 = k * kPio2Part2;
  const double kp3 = k * kPio2Part3;
  const double t2 = t1 - kp2;
  const double r = t2 - kp3;
  const double tail = (((t1 - t2) - kp2) + ((t2 - r) - kp3));

  const double z = r * r;
  const double z2 = z * z;
  const double z4 = z2 * z2;
  const double sinPolynomial = ((kS0 + kS1 * z) + (kS2 + kS3 * z) * z2) + ((kS4 + kS5 * z) + kS6 * z2) * z4;
  const double cosPolynomial = ((kC0 + kC1 * z) + (kC2 + kC3 * z) * z2) + (kC4 + kC5 * z) * z4;
  // sin(r + tail) = sin r + tail cos r, cos(r + tail) = cos r - tail sin r, to first order in the tail.
  const double sine = r + ((r * z) * sinPolynomial + tail * (1.0 - 0.5 * z));
  const double halfZ = 0.5 * z;
  const double w = 1.0 - halfZ;
  // 1 - w - z/2 is the rounding error of w.
  const double cosine = w + (((1.0 - w) - halfZ) + (z2 * cosPolynomial - r * tail));

  switch (static_cast<int64_t>(k) & 3) {
    case 0:
      return {sine, cosine};
    case 1:
      return {cosine, -sine};
    case 2:
      return {-sine, -cosine};
    default:
      return {-cosine, sine};
  }
}

[[gnu::always_inline]] inline double Atan(double x) noexcept {
  using namespace trig_detail;
  const double magnitude = std::fabs(x);
  if (!(magnitude <= kRatioLargest)) {
    if (std::isnan(x)) return x;
    return std::copysign(kHalfPiHead, x);
  }
  return std::copysign(AtanOfRatio(magnitude, 1.0), x);
}

// atan(y / x) without rounding the quotient first, where x is not 0; the arctangent's sign is that of the
// quotient.
[[gnu::always_inline]] inline double AtanOfQuotient(double y, double x) noexcept {
  using namespace trig_detail;
  const double ay = std::fabs(y);
  const double ax = std::fabs(x);
  if (!InRatioRange(ay, ax)) return Atan(y / x);
  return std::signbit(y) != std::signbit(x) ? -AtanOfRatio(ay, ax) : AtanOfRatio(ay, ax);
}

// The angle whose sine has the sign of y and whose cosine has the sign of x.
[[gnu::always_inline]] inline double Atan2(double y, double x) noexcept {
  using namespace trig_detail;
  const double ay = std::fabs(y);
  const double ax = std::fabs(x);
  // Zero or subnormal x, infinities, NaN and the far ends of the range: the C library.
  if (!InRatioRange(ay, ax)) return std::atan2(y, x);
  const double angle = AtanOfRatio(ay, ax);
  return std::copysign(std::signbit(x) ? kPiHead - (angle - kPiTail) : angle, y);
}

}  // namespace trailmark::datums
