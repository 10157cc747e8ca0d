// Inverse distance weighted interpolation of scattered points onto a grid:
// each cell centre takes sum(z_i / d_i^p) / sum(1 / d_i^p) over the points
// its search selects, and the value of a point it stands on.
#pragma once

#include <span>
#include <vector>

#include "host/toolkernels/barrier_index.h"
#include "host/toolkernels/grid_geometry.h"
#include "host/toolkernels/point_index.h"

namespace ka::toolkernels {

struct SearchRadius {
  enum class Kind { kVariable, kFixed };
  Kind kind = Kind::kVariable;
  // Variable: the `count` nearest points, no farther than `distance` when
  // it is above 0. Fixed: every point within `distance`, and when fewer
  // than `count` are, the `count` nearest wherever they are.
  int count = 12;
  double distance = 0.0;

  static SearchRadius Variable(int points, double maxDistance = 0.0) { return {Kind::kVariable, points, maxDistance}; }
  static SearchRadius Fixed(double radius, int minPoints = 0) { return {Kind::kFixed, minPoints, radius}; }
};

struct IdwOptions {
  double power = 2.0;
  SearchRadius radius;
  // A point whose straight segment to the cell centre touches a barrier is
  // not used for that cell.
  std::vector<Polyline> barriers;
  unsigned threads = 1;
};

// Throws std::invalid_argument for a negative or non-finite power, a
// variable radius of fewer than one point, a fixed radius that is not
// positive, a negative count or distance, or a point that is not finite.
// Cells for which the search selects no point are kNoData.
std::vector<float> InverseDistanceWeighting(const GridGeometry& grid, std::span<const ScatterPoint> points,
                                            const IdwOptions& options);

// A point this close to a cell centre, relative to the cell size, is the
// point the cell stands on.
inline constexpr double kCoincidence = 1e-9;

}  // namespace ka::toolkernels
