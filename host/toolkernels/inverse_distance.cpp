#include "host/toolkernels/inverse_distance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "host/toolkernels/parallel_ranges.h"

namespace ka::toolkernels {

namespace {

void CheckOptions(const IdwOptions& o) {
  if (!(std::isfinite(o.power) && o.power >= 0.0)) throw std::invalid_argument("the power must be zero or positive");
  const SearchRadius& r = o.radius;
  if (r.count < 0) throw std::invalid_argument("the number of points must not be negative");
  if (!(std::isfinite(r.distance) && r.distance >= 0.0))
    throw std::invalid_argument("the search distance must be zero or positive");
  if (r.kind == SearchRadius::Kind::kVariable && r.count < 1)
    throw std::invalid_argument("a variable search radius needs at least one point");
  if (r.kind == SearchRadius::Kind::kFixed && !(r.distance > 0.0))
    throw std::invalid_argument("a fixed search radius must be positive");
}

// The points a cell uses, nearest first: those the search selects that no
// barrier hides from the cell centre.
class CellSearch {
 public:
  CellSearch(const PointIndex& index, std::span<const ScatterPoint> points, const BarrierIndex& barriers,
             const SearchRadius& radius)
      : index_(index), points_(points), barriers_(barriers), radius_(radius) {}

  const std::vector<Neighbour>& Find(double x, double y) {
    const auto want = static_cast<std::size_t>(radius_.count);
    if (radius_.kind == SearchRadius::Kind::kFixed) {
      index_.Within(x, y, radius_.distance * radius_.distance, found_);
      Visible(x, y, found_, std::numeric_limits<std::size_t>::max());
      if (found_.size() >= want) return found_;
      // Too few within the radius: the radius grows until enough are seen.
      Nearest(x, y, want, std::numeric_limits<double>::infinity());
      return found_;
    }
    const double max2 =
        radius_.distance > 0.0 ? radius_.distance * radius_.distance : std::numeric_limits<double>::infinity();
    if (barriers_.empty()) {
      Nearest(x, y, want, std::min(max2, bound2_));
      bound2_ = NextCellBound(found_, want, step_);
    } else {
      Nearest(x, y, want, max2);
    }
    return found_;
  }

  // The cells of a row follow each other `step` apart; the first has no
  // neighbour to start from.
  void StartRow(double step) {
    step_ = step;
    bound2_ = std::numeric_limits<double>::infinity();
  }

 private:
  // Keeps the first `limit` points of `list` no barrier hides.
  void Visible(double x, double y, std::vector<Neighbour>& list, std::size_t limit) {
    if (barriers_.empty()) {
      if (list.size() > limit) list.resize(limit);
      return;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size() && kept < limit; ++i) {
      const ScatterPoint& p = points_[list[i].index];
      if (!barriers_.Blocks({x, y}, {p.x, p.y}, stamp_, epoch_)) list[kept++] = list[i];
    }
    list.resize(kept);
  }

  // The `want` nearest seen points within max2: without barriers one
  // search; with them, searches of twice as many until enough are seen or
  // the points run out.
  void Nearest(double x, double y, std::size_t want, double max2) {
    std::size_t ask = want;
    for (;;) {
      index_.Nearest(x, y, ask, max2, found_);
      const bool exhausted = found_.size() < ask;
      Visible(x, y, found_, want);
      if (found_.size() >= want || exhausted || ask >= index_.size()) return;
      ask = std::min(index_.size(), ask * 2);
    }
  }

  const PointIndex& index_;
  std::span<const ScatterPoint> points_;
  const BarrierIndex& barriers_;
  SearchRadius radius_;
  std::vector<Neighbour> found_;
  std::vector<std::uint32_t> stamp_;
  std::uint32_t epoch_ = 0;
  double step_ = 0.0, bound2_ = std::numeric_limits<double>::infinity();
};

}  // namespace

std::vector<float> InverseDistanceWeighting(const GridGeometry& grid, std::span<const ScatterPoint> points,
                                            const IdwOptions& options) {
  grid.Check();
  CheckOptions(options);
  for (const auto& p : points)
    if (!std::isfinite(p.z)) throw std::invalid_argument("a point's value is not finite");
  const PointIndex index(points);
  const BarrierIndex barriers(options.barriers);
  std::vector<float> out(grid.CellCount(), kNoData);
  const double same = kCoincidence * std::min(grid.cellWidth, grid.cellHeight), same2 = same * same;
  const double halfPower = options.power / 2.0;
  const std::size_t cols = static_cast<std::size_t>(grid.columns);
  ParallelRanges(static_cast<std::size_t>(grid.rows), options.threads, [&](std::size_t r0, std::size_t r1, unsigned) {
    CellSearch search(index, points, barriers, options.radius);
    for (std::size_t r = r0; r < r1; ++r) {
      const double y = grid.CenterY(static_cast<int>(r));
      search.StartRow(grid.cellWidth);
      for (std::size_t c = 0; c < cols; ++c) {
        const double x = grid.CenterX(static_cast<int>(c));
        const auto& used = search.Find(x, y);
        if (used.empty()) continue;
        double sum = 0.0, weights = 0.0;
        if (used.front().distance2 <= same2) {
          // Standing on data: the mean of the points there, exactly.
          std::size_t n = 0;
          for (const auto& u : used) {
            if (u.distance2 > same2) break;
            sum += points[u.index].z, ++n;
          }
          out[r * cols + c] = static_cast<float>(sum / static_cast<double>(n));
          continue;
        }
        for (const auto& u : used) {
          // d^-p from the squared distance, without a square root when
          // the power is 2.
          const double w = options.power == 2.0 ? 1.0 / u.distance2 : std::pow(u.distance2, -halfPower);
          sum += w * points[u.index].z;
          weights += w;
        }
        out[r * cols + c] = static_cast<float>(sum / weights);
      }
    }
  });
  return out;
}

}  // namespace ka::toolkernels
