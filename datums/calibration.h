// The affine model between map pixels and coordinates, solved from three reference points.
#pragma once

#include <array>
#include <optional>

namespace trailmark::datums {

struct CalibrationPoint {
  double pixelX = 0.0;
  double pixelY = 0.0;
  double c1 = 0.0;
  double c2 = 0.0;
};

// pixel x = x0 + m00 c1 + m01 c2, pixel y = y0 + m10 c1 + m11 c2.
struct AffineModel {
  double x0 = 0.0;
  double y0 = 0.0;
  double m00 = 0.0;
  double m01 = 0.0;
  double m10 = 0.0;
  double m11 = 0.0;
};

// The inverse of the model's matrix.
struct InverseMatrix {
  double j00 = 0.0;
  double j01 = 0.0;
  double j10 = 0.0;
  double j11 = 0.0;
};

// One pixel axis: P_k = origin + i0 C1_k + i1 C2_k for k = 0, 1, 2.
struct AxisSolution {
  double origin = 0.0;
  double i0 = 0.0;
  double i1 = 0.0;
};

// Solves one axis by the program's elimination (dividing by C1_0 first), step by step in its order, so that
// every calibration it can solve reproduces the program's model to the last bit. Where that order meets a
// zero pivot (C1_0 = 0, as when the first point is the origin of a local grid, or a zero intermediate
// divisor) and so gives no finite solution, the axis is solved by elimination with partial pivoting instead.
// Points that leave the system singular (collinear coordinates, equal points) give non-finite values either
// way.
AxisSolution SolveAxis(const std::array<double, 3>& pixel, const std::array<double, 3>& c1,
                       const std::array<double, 3>& c2) noexcept;

// The same system by Gaussian elimination with partial pivoting, for the points the program's order cannot
// solve. A singular system gives non-finite values.
AxisSolution SolveAxisPivoting(const std::array<double, 3>& pixel, const std::array<double, 3>& c1,
                               const std::array<double, 3>& c2) noexcept;

// The model's matrix inverted, or nothing when the determinant is exactly 0 or a value is not finite.
std::optional<InverseMatrix> InvertModel(const AffineModel& model) noexcept;

}  // namespace trailmark::datums
