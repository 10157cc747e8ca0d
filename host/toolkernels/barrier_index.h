// Barrier polylines for the interpolators: whether the straight segment from
// a cell centre to a data point crosses a barrier. The barrier segments are
// kept in buckets of a uniform grid over their extent, so a query tests only
// the segments near the sight line.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/toolkernels/grid_geometry.h"

namespace ka::toolkernels {

using Polyline = std::vector<Vertex>;

class BarrierIndex {
 public:
  // Throws std::invalid_argument for a vertex that is not finite. A
  // polyline of one vertex is a point and blocks nothing it does not touch.
  explicit BarrierIndex(std::span<const Polyline> barriers);

  bool empty() const { return segments_.empty(); }

  // True when the closed segment from a to b shares a point with a barrier
  // (a sight line that touches a barrier is blocked by it). `stamp` is the
  // caller's scratch, one per thread.
  bool Blocks(Vertex a, Vertex b, std::vector<std::uint32_t>& stamp, std::uint32_t& epoch) const;

 private:
  struct Segment {
    Vertex a, b;
  };
  template <class Visit>
  void Walk(Vertex a, Vertex b, Visit&& visit) const;

  std::vector<Segment> segments_;
  double minX_ = 0, minY_ = 0, bucket_ = 1;
  int bx_ = 0, by_ = 0;
  std::vector<std::uint32_t> start_;  // bucket b's segments: list_[start_[b] .. start_[b + 1])
  std::vector<std::uint32_t> list_;
};

// Whether two closed segments share a point.
bool SegmentsIntersect(Vertex p, Vertex q, Vertex a, Vertex b);

}  // namespace ka::toolkernels
