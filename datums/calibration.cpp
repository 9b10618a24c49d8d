#include "datums/calibration.h"

#include <cmath>

namespace trailmark::datums {

AxisSolution SolveAxis(const std::array<double, 3>& p, const std::array<double, 3>& c1,
                       const std::array<double, 3>& c2) noexcept {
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

std::optional<InverseMatrix> InvertModel(const AffineModel& m) noexcept {
  for (double value : {m.x0, m.y0, m.m00, m.m01, m.m10, m.m11}) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  const double det = m.m00 * m.m11 - m.m01 * m.m10;
  if (det == 0.0) return std::nullopt;
  InverseMatrix inverse{m.m11 / det, -m.m01 / det, -m.m10 / det, m.m00 / det};
  for (double value : {det, inverse.j00, inverse.j01, inverse.j10, inverse.j11}) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  return inverse;
}

}  // namespace trailmark::datums
