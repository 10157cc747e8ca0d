/*
 * Builds a balanced 2-d tree in flat arrays and answers nearest-point and radius searches on it.
 * The constructor lets Build permute the input positions, then copies the coordinates into that
 * order, so no child links are stored: the middle of a range is its node. The searches must
 * therefore recompute the same middles and stop at the same leaf size as Build. They are const and
 * write only to the caller's vector and their own locals, and NextCellBound turns one result into
 * the starting limit of the next search.
 */
#include "host/toolkernels/point_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace ka::toolkernels {

namespace {
constexpr std::size_t kLeaf = 8;  // ranges this small are scanned, not split
}

// With the farthest kept point at squared distance 9 and a step of 1, the result is just over (3 +
// 1)^2 = 16. The added 1e-300 keeps the bound above 0 when both terms are 0.
double NextCellBound(const std::vector<Neighbour>& found, std::size_t count, double step) {
  if (found.size() < count || found.empty()) return std::numeric_limits<double>::infinity();
  const double reach = std::sqrt(found.back().distance2) + step;
  // A little over, so that rounding never drops a point at the bound.
  return reach * reach * (1.0 + 1e-12) + 1e-300;
}

PointIndex::PointIndex(std::span<const ScatterPoint> points) {
  if (points.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::invalid_argument("too many points");
  // A NaN coordinate would break the strict ordering that nth_element relies on in Build. The z
  // value is not checked here.
  for (const auto& p : points)
    if (!(std::isfinite(p.x) && std::isfinite(p.y))) throw std::invalid_argument("a point's position is not finite");
  std::vector<std::uint32_t> order(points.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  // Positions inside leaf ranges keep 0, which the searches do not read.
  axis_.assign(points.size(), 0);
  Build(0, order.size(), order, points);
  x_.resize(order.size());
  y_.resize(order.size());
  id_ = order;
  for (std::size_t i = 0; i < order.size(); ++i) {
    x_[i] = points[order[i]].x;
    y_[i] = points[order[i]].y;
  }
}

void PointIndex::Build(std::size_t lo, std::size_t hi, std::vector<std::uint32_t>& order,
                       std::span<const ScatterPoint> points) {
  // Iterative over the larger half would bound the stack; the depth is the
  // logarithm of the count, so recursion is fine.
  if (hi - lo <= kLeaf) return;
  double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
  for (std::size_t i = lo; i < hi; ++i) {
    const auto& p = points[order[i]];
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  // The longer side of the bounding box is split: points spread 10 in x and 4 in y split on x.
  const std::uint8_t axis = (maxY - minY) > (maxX - minX) ? 1 : 0;
  const std::size_t mid = (lo + hi) / 2;
  // Afterwards nothing before mid sorts after it and nothing behind it sorts before it. Points
  // with equal coordinates can land on both sides, so the searches may skip a side only when the
  // line is strictly beyond the bound.
  std::nth_element(order.begin() + static_cast<std::ptrdiff_t>(lo), order.begin() + static_cast<std::ptrdiff_t>(mid),
                   order.begin() + static_cast<std::ptrdiff_t>(hi), [&](std::uint32_t a, std::uint32_t b) {
                     const double va = axis ? points[a].y : points[a].x, vb = axis ? points[b].y : points[b].x;
                     return va < vb || (va == vb && a < b);
                   });
  axis_[mid] = axis;
  Build(lo, mid, order, points);
  Build(mid + 1, hi, order, points);
}

// The heap keeps its worst neighbour in front. The bound is passed by reference, so what the near
// side finds already narrows the far side.
void PointIndex::NearestIn(std::size_t lo, std::size_t hi, double x, double y, std::size_t count, double& worst2,
                           std::vector<Neighbour>& heap) const {
  auto offer = [&](std::size_t i) {
    const double dx = x_[i] - x, dy = y_[i] - y;
    const Neighbour n{dx * dx + dy * dy, id_[i]};
    // A point exactly at the bound goes on, since its input position may still win the tie below.
    if (n.distance2 > worst2) return;
    if (heap.size() == count) {
      if (!(n < heap.front())) return;
      std::pop_heap(heap.begin(), heap.end());
      heap.back() = n;
    } else {
      heap.push_back(n);
    }
    std::push_heap(heap.begin(), heap.end());
    // Until the heap is full, the caller's limit alone bounds the search.
    if (heap.size() == count) worst2 = std::min(worst2, heap.front().distance2);
  };
  while (hi - lo > kLeaf) {
    const std::size_t mid = (lo + hi) / 2;
    offer(mid);
    const double diff = axis_[mid] ? y - y_[mid] : x - x_[mid];
    // The near side first; the far side only when the splitting line is
    // no farther than the worst point kept.
    if (diff < 0) {
      NearestIn(lo, mid, x, y, count, worst2, heap);
      if (diff * diff > worst2) return;
      lo = mid + 1;
    } else {
      NearestIn(mid + 1, hi, x, y, count, worst2, heap);
      if (diff * diff > worst2) return;
      hi = mid;
    }
  }
  for (std::size_t i = lo; i < hi; ++i) offer(i);
}

void PointIndex::Nearest(double x, double y, std::size_t count, double maxDistance2,
                         std::vector<Neighbour>& out) const {
  out.clear();
  if (count == 0 || x_.empty()) return;
  double worst2 = maxDistance2;
  NearestIn(0, x_.size(), x, y, count, worst2, out);
  // Sorting the max-heap leaves the nearest first.
  std::sort_heap(out.begin(), out.end());
}

// Walks the tree as NearestIn does, but the bound stays fixed, so visiting order affects only the
// order of `out`, which Within sorts.
void PointIndex::WithinIn(std::size_t lo, std::size_t hi, double x, double y, double radius2,
                          std::vector<Neighbour>& out) const {
  auto offer = [&](std::size_t i) {
    const double dx = x_[i] - x, dy = y_[i] - y, d2 = dx * dx + dy * dy;
    if (d2 <= radius2) out.push_back({d2, id_[i]});
  };
  while (hi - lo > kLeaf) {
    const std::size_t mid = (lo + hi) / 2;
    offer(mid);
    const double diff = axis_[mid] ? y - y_[mid] : x - x_[mid];
    if (diff < 0) {
      WithinIn(lo, mid, x, y, radius2, out);
      if (diff * diff > radius2) return;
      lo = mid + 1;
    } else {
      WithinIn(mid + 1, hi, x, y, radius2, out);
      if (diff * diff > radius2) return;
      hi = mid;
    }
  }
  for (std::size_t i = lo; i < hi; ++i) offer(i);
}

void PointIndex::Within(double x, double y, double radius2, std::vector<Neighbour>& out) const {
  out.clear();
  if (x_.empty()) return;
  WithinIn(0, x_.size(), x, y, radius2, out);
  std::sort(out.begin(), out.end());
}

}  // namespace ka::toolkernels
