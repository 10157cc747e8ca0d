// Spline interpolation of scattered points onto a grid, solved locally: each
// cell centre takes the value at it of the spline through its nearest N
// points, S(x, y) = a0 + a1 x + a2 y + sum_j l_j R(r_j), whose coefficients
// satisfy S(x_i, y_i) = z_i and sum l_j = sum l_j x_j = sum l_j y_j = 0. The
// basis R is the regularized spline's or the spline with tension's.
#pragma once

#include <span>
#include <vector>

#include "host/toolkernels/grid_geometry.h"
#include "host/toolkernels/point_index.h"

namespace ka::toolkernels {

enum class SplineType { kRegularized, kTension };

struct SplineOptions {
  SplineType type = SplineType::kRegularized;
  // Regularized: tau^2 (0 is the thin-plate spline; larger is smoother).
  // Tension: phi^2 (0 is the thin-plate spline; larger is stiffer, closer
  // to a membrane stretched over the points).
  double weight = 0.1;
  int points = 12;  // N, the nearest points each cell is solved from
  unsigned threads = 1;
};

inline constexpr int kMaxSplinePoints = 512;

// Throws std::invalid_argument for fewer than three points in all, a number
// of points outside [3, kMaxSplinePoints], a negative or non-finite weight,
// or a point that is not finite. A cell whose system has no finite solution
// is kNoData.
std::vector<float> LocalSpline(const GridGeometry& grid, std::span<const ScatterPoint> points,
                               const SplineOptions& options);

// The basis functions, R(0) = 0, for a distance r >= 0 and the weight.
double RegularizedBasis(double r, double weight);
double TensionBasis(double r, double weight);

}  // namespace ka::toolkernels
