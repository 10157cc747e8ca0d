// A static 2-d tree over scattered points for the nearest-point searches of
// the interpolators: the k nearest within a distance, and every point within
// a radius, each in logarithmic time plus the points found.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/toolkernels/grid_geometry.h"

namespace ka::toolkernels {

struct ScatterPoint {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

struct Neighbour {
  double distance2 = 0.0;   // squared distance to the query
  std::uint32_t index = 0;  // the point's position in the input
  friend bool operator<(const Neighbour& a, const Neighbour& b) {
    return a.distance2 < b.distance2 || (a.distance2 == b.distance2 && a.index < b.index);
  }
};

// A bound on the squared distance of the `count` nearest points of the cell
// a step farther along: the ones found for this cell are all within the
// step plus this cell's farthest (the triangle inequality), so a search
// bounded so finds the same points, sooner. Infinity while fewer than
// `count` were found.
double NextCellBound(const std::vector<Neighbour>& found, std::size_t count, double step);

class PointIndex {
 public:
  // Throws std::invalid_argument for a point that is not finite or more
  // points than 32-bit positions hold.
  explicit PointIndex(std::span<const ScatterPoint> points);

  std::size_t size() const { return x_.size(); }

  // The `count` nearest points with squared distance at most `maxDistance2`
  // (infinity for no limit), nearest first, ties by input position. `out`
  // is reused.
  void Nearest(double x, double y, std::size_t count, double maxDistance2, std::vector<Neighbour>& out) const;
  // Every point with squared distance at most `radius2`, nearest first.
  void Within(double x, double y, double radius2, std::vector<Neighbour>& out) const;

 private:
  void NearestIn(std::size_t lo, std::size_t hi, double x, double y, std::size_t count, double& worst2,
                 std::vector<Neighbour>& heap) const;
  void WithinIn(std::size_t lo, std::size_t hi, double x, double y, double radius2, std::vector<Neighbour>& out) const;
  void Build(std::size_t lo, std::size_t hi, std::vector<std::uint32_t>& order, std::span<const ScatterPoint> points);

  // Points in tree order: the node of [lo, hi) is at (lo + hi) / 2 and
  // splits on axis_ of that position; small ranges are scanned whole.
  std::vector<double> x_, y_;
  std::vector<std::uint32_t> id_;
  std::vector<std::uint8_t> axis_;
};

}  // namespace ka::toolkernels
