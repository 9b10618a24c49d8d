/*
 * Finds each pixel axis as three unknowns from three equations and inverts the 2 x 2 part of the
 * resulting model. Failure travels as values, since the code is noexcept: the solvers hand back
 * NaN or infinity, the inversion an empty optional. SolveAxis uses that signal itself to choose
 * between its two eliminations.
 */
#include "datums/calibration.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace trailmark::datums {

namespace {

bool Finite(const AxisSolution& axis) noexcept {
  return std::isfinite(axis.origin) && std::isfinite(axis.i0) && std::isfinite(axis.i1);
}

// The program's elimination, in its order.
// Compatibility: its order, not a pivoting solve, wherever it succeeds (docs/compatibility.md).
AxisSolution SolveAxisInProgramOrder(const std::array<double, 3>& p, const std::array<double, 3>& c1,
                                     const std::array<double, 3>& c2) noexcept {
  // Row 0 removes i0 from the other rows, leaving d2 and d4 as the factors of i1. With c1 = {1, 2,
  // 1}, c2 = {1, 1, 2}, p = {15, 17, 18}: r = 2, d2 = -1, d3 = -13, d4 = 1, so origin = 10, i1 =
  // 3, i0 = 2.
  const double r = c1[1] / c1[0];
  const double d2 = c2[1] - c2[0] * r;
  const double d3 = p[1] - p[0] * r;
  const double d4 = c2[2] - (c1[2] * c2[0]) / c1[0];
  AxisSolution axis;
  axis.origin =
      ((p[2] - (c1[2] * p[0]) / c1[0]) - (d3 * d4) / d2) / ((1.0 - c1[2] / c1[0]) - ((1.0 - r) * d4) / d2);
  axis.i1 = (d3 - (1.0 - r) * axis.origin) / d2;
  axis.i0 = ((p[0] - axis.origin) - c2[0] * axis.i1) / c1[0];
  return axis;
}

}  // namespace

AxisSolution SolveAxis(const std::array<double, 3>& p, const std::array<double, 3>& c1,
                       const std::array<double, 3>& c2) noexcept {
  const AxisSolution axis = SolveAxisInProgramOrder(p, c1, c2);
  if (Finite(axis)) return axis;
  return SolveAxisPivoting(p, c1, c2);
}

AxisSolution SolveAxisPivoting(const std::array<double, 3>& p, const std::array<double, 3>& c1,
                               const std::array<double, 3>& c2) noexcept {
  // Rows [1, C1_k, C2_k | P_k] for the unknowns (origin, i0, i1).
  std::array<std::array<double, 4>, 3> rows{};
  for (std::size_t k = 0; k < 3; ++k) rows[k] = {1.0, c1[k], c2[k], p[k]};
  for (std::size_t column = 0; column < 3; ++column) {
    std::size_t pivot = column;
    for (std::size_t k = column + 1; k < 3; ++k) {
      if (std::fabs(rows[k][column]) > std::fabs(rows[pivot][column])) pivot = k;
    }
    std::swap(rows[column], rows[pivot]);
    const double divisor = rows[column][column];
    // A NaN pivot compares unequal to zero, hence the separate finiteness test.
    if (divisor == 0.0 || !std::isfinite(divisor)) {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      return {nan, nan, nan};
    }
    for (std::size_t k = column + 1; k < 3; ++k) {
      const double factor = rows[k][column] / divisor;
      for (std::size_t j = column; j < 4; ++j) rows[k][j] -= factor * rows[column][j];
    }
  }
  std::array<double, 3> unknown{};
  // The unsigned index is tested before it is decremented, so the body sees 2, 1, 0 without
  // wrapping.
  for (std::size_t i = 3; i-- > 0;) {
    double sum = rows[i][3];
    for (std::size_t j = i + 1; j < 3; ++j) sum -= rows[i][j] * unknown[j];
    unknown[i] = sum / rows[i][i];
  }
  return {unknown[0], unknown[1], unknown[2]};
}

std::optional<InverseMatrix> InvertModel(const AffineModel& m) noexcept {
  // The offsets play no part in the inverse, yet a non-finite one still rejects the model.
  for (double value : {m.x0, m.y0, m.m00, m.m01, m.m10, m.m11}) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  const double det = m.m00 * m.m11 - m.m01 * m.m10;
  if (det == 0.0) return std::nullopt;
  InverseMatrix inverse{m.m11 / det, -m.m01 / det, -m.m10 / det, m.m00 / det};
  // Finite inputs can still overflow: m00 = m11 = 1e200 makes det infinite.
  for (double value : {det, inverse.j00, inverse.j01, inverse.j10, inverse.j11}) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  return inverse;
}

}  // namespace trailmark::datums
