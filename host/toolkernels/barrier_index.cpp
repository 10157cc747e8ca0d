/*
 * Sorts barrier segments into the buckets of a uniform grid and answers whether a sight line meets
 * one of them. The constructor cuts the polylines into segments, picks a bucket size and fills the
 * bucket lists; Blocks walks the sight line's buckets and tests the segments listed there. Both go
 * through Walk, which needs the grid's origin, bucket size and counts, so these are set before the
 * first walk. Blocks leaves the index unchanged and keeps its notes in the caller's stamp and
 * epoch.
 */
#include "host/toolkernels/barrier_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace ka::toolkernels {

namespace {

// Twice the signed area of the triangle o, a, b: positive when b lies to the left of the line from
// o to a. For (0,0), (1,0), (0,1) it is 1.
double Cross(Vertex o, Vertex a, Vertex b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

int Sign(double v) { return (v > 0) - (v < 0); }

// Tests the bounding box only, so p must already be known to lie on the line through a and b.
bool OnSegment(Vertex p, Vertex a, Vertex b) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

}  // namespace

bool SegmentsIntersect(Vertex p, Vertex q, Vertex a, Vertex b) {
  const int d1 = Sign(Cross(a, b, p)), d2 = Sign(Cross(a, b, q));
  const int d3 = Sign(Cross(p, q, a)), d4 = Sign(Cross(p, q, b));
  // A proper crossing: each segment has its ends strictly on opposite sides of the other.
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  // A zero sign means an end lies on the other's line. This catches touching ends, collinear
  // overlap and segments of zero length, which the strict test above misses.
  return (d1 == 0 && OnSegment(p, a, b)) || (d2 == 0 && OnSegment(q, a, b)) || (d3 == 0 && OnSegment(a, p, q)) ||
         (d4 == 0 && OnSegment(b, p, q));
}

BarrierIndex::BarrierIndex(std::span<const Polyline> barriers) {
  for (const auto& line : barriers) {
    for (const auto& v : line)
      if (!(std::isfinite(v.x) && std::isfinite(v.y))) throw std::invalid_argument("a barrier vertex is not finite");
    // The loop below starts at the second vertex, so a lone vertex would otherwise be lost; it
    // becomes a segment of zero length.
    if (line.size() == 1) segments_.push_back({line[0], line[0]});
    for (std::size_t i = 1; i < line.size(); ++i) segments_.push_back({line[i - 1], line[i]});
  }
  // Segment numbers are stored as 32-bit values in list_.
  if (segments_.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::invalid_argument("too many barriers");
  if (segments_.empty()) return;
  double maxX = -std::numeric_limits<double>::infinity(), maxY = maxX;
  minX_ = minY_ = std::numeric_limits<double>::infinity();
  double length = 0;
  for (const auto& s : segments_) {
    minX_ = std::min({minX_, s.a.x, s.b.x}), maxX = std::max({maxX, s.a.x, s.b.x});
    minY_ = std::min({minY_, s.a.y, s.b.y}), maxY = std::max({maxY, s.a.y, s.b.y});
    length += std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
  }
  // Buckets about as wide as a segment is long, at most a few per segment.
  const double w = std::max(maxX - minX_, 0.0), h = std::max(maxY - minY_, 0.0);
  // The largest of three sizes wins: the mean segment length, a floor that holds a side to about
  // 4096 buckets, and one that allows about four buckets per segment. An extent of 100 by 100 with
  // 25 segments of length 2 gives 2, 0.024 and 10, so buckets are 10 wide and the grid is 11 by
  // 11.
  bucket_ = std::max({length / static_cast<double>(segments_.size()), std::max(w, h) / 4096.0,
                      std::sqrt(std::max(w * h, 1e-300) / (4.0 * static_cast<double>(segments_.size())))});
  if (!(bucket_ > 0) || !std::isfinite(bucket_)) bucket_ = 1.0;
  bx_ = static_cast<int>(w / bucket_) + 1;
  by_ = static_cast<int>(h / bucket_) + 1;
  // Each segment goes into the buckets its line passes through and their
  // neighbours, so that a sight line walked through its own buckets meets
  // it although rounding puts a crossing on the other side of a bucket edge.
  auto cells = [&](const Segment& s, auto&& visit) {
    // Neighbourhoods of successive buckets overlap, so a segment can be listed in one bucket
    // several times; the stamps in Blocks skip the repeats.
    Walk(s.a, s.b, [&](int x, int y) {
      for (int yy = std::max(0, y - 1); yy <= std::min(by_ - 1, y + 1); ++yy)
        for (int xx = std::max(0, x - 1); xx <= std::min(bx_ - 1, x + 1); ++xx)
          visit(static_cast<std::size_t>(yy) * static_cast<std::size_t>(bx_) + static_cast<std::size_t>(xx));
    });
  };
  // Counts go one place to the right, so that the running sum turns them into start positions:
  // counts 2, 0, 3 become 0, 2, 2, 5.
  start_.assign(static_cast<std::size_t>(bx_) * static_cast<std::size_t>(by_) + 1, 0);
  for (const auto& s : segments_) cells(s, [&](std::size_t b) { ++start_[b + 1]; });
  for (std::size_t b = 1; b < start_.size(); ++b) start_[b] += start_[b - 1];
  list_.resize(start_.back());
  // A separate write position per bucket, because start_ must keep the bucket bounds for queries.
  std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
  for (std::size_t i = 0; i < segments_.size(); ++i)
    cells(segments_[i], [&](std::size_t b) { list_[fill[b]++] = static_cast<std::uint32_t>(i); });
}

bool BarrierIndex::Blocks(Vertex a, Vertex b, std::vector<std::uint32_t>& stamp, std::uint32_t& epoch) const {
  if (segments_.empty()) return false;
  if (stamp.size() != segments_.size()) stamp.assign(segments_.size(), 0), epoch = 0;
  // When the counter wraps to 0, old stamps could match new epochs, so they are cleared. Epoch 0
  // is skipped because it means "not tested yet".
  if (++epoch == 0) std::fill(stamp.begin(), stamp.end(), 0), epoch = 1;
  bool blocked = false;
  Walk(a, b, [&](int x, int y) {
    // Walk cannot be stopped early, so the remaining visits do nothing.
    if (blocked) return;
    const std::size_t bucket =
        static_cast<std::size_t>(y) * static_cast<std::size_t>(bx_) + static_cast<std::size_t>(x);
    for (std::uint32_t k = start_[bucket]; k < start_[bucket + 1] && !blocked; ++k) {
      const std::uint32_t i = list_[k];
      if (stamp[i] == epoch) continue;
      stamp[i] = epoch;
      blocked = SegmentsIntersect(a, b, segments_[i].a, segments_[i].b);
    }
  });
  return blocked;
}

template <class Visit>
void BarrierIndex::Walk(Vertex a, Vertex b, Visit&& visit) const {
  // The buckets a segment passes through, in order (a grid walk as
  // Amanatides and Woo describe it), clipped to the bucket grid.
  auto bucketOf = [&](double v, double origin, int n) {
    const double f = std::floor((v - origin) / bucket_);
    return static_cast<int>(std::clamp(f, 0.0, static_cast<double>(n - 1)));
  };
  const double dx = b.x - a.x, dy = b.y - a.y;
  // Clip the parameter range to the grid's box.
  double t0 = 0.0, t1 = 1.0;
  const double box[4] = {minX_, minX_ + bx_ * bucket_, minY_, minY_ + by_ * bucket_};
  auto clip = [&](double p, double d, double lo, double hi) {
    // A line parallel to this pair of edges never crosses them: it is either between them for its
    // whole length or outside.
    if (d == 0.0) return lo <= p && p <= hi;
    double ta = (lo - p) / d, tb = (hi - p) / d;
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta), t1 = std::min(t1, tb);
    return t0 <= t1;
  };
  if (!clip(a.x, dx, box[0], box[1]) || !clip(a.y, dy, box[2], box[3])) return;
  int x = bucketOf(a.x + t0 * dx, minX_, bx_), y = bucketOf(a.y + t0 * dy, minY_, by_);
  const int xEnd = bucketOf(a.x + t1 * dx, minX_, bx_), yEnd = bucketOf(a.y + t1 * dy, minY_, by_);
  const int stepX = dx > 0 ? 1 : -1, stepY = dy > 0 ? 1 : -1;
  const double inf = std::numeric_limits<double>::infinity();
  // How much the parameter t grows from one bucket edge to the next along each axis.
  const double deltaX = dx != 0.0 ? bucket_ / std::abs(dx) : inf, deltaY = dy != 0.0 ? bucket_ / std::abs(dy) : inf;
  auto firstCrossing = [&](double p, double d, int cell, double origin) {
    if (d == 0.0) return inf;
    // The edge ahead in the direction of travel. Its t is measured from a, not from the clipped
    // start, so tx and ty stay comparable.
    const double edge = origin + (cell + (d > 0 ? 1 : 0)) * bucket_;
    return (edge - p) / d;
  };
  double tx = firstCrossing(a.x, dx, x, minX_), ty = firstCrossing(a.y, dy, y, minY_);
  // Each step moves one bucket towards the last one, so the walk ends
  // after the buckets between the two ends whatever rounding does.
  visit(x, y);
  while (x != xEnd || y != yEnd) {
    // An axis that has reached its last bucket no longer moves. A tie steps in y first; going from
    // bucket (0,0) to (2,1) takes three steps and four visits.
    if (y == yEnd || (x != xEnd && tx < ty)) {
      x += stepX, tx += deltaX;
    } else {
      y += stepY, ty += deltaY;
    }
    visit(x, y);
  }
}

}  // namespace ka::toolkernels
