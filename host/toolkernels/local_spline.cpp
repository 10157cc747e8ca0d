#include "host/toolkernels/local_spline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

#include <Eigen/Dense>

#include "host/toolkernels/parallel_ranges.h"

namespace ka::toolkernels {

namespace {

constexpr double kEuler = 0.57721566490153286061;

// K0(x) + ln(x / 2) + c, which tends to 0 as x does. Below 2 the difference
// of the two large terms would lose digits, so the series is summed:
// sum_k (x^2/4)^k / (k!)^2 (H_k - ln(x/2) - c) over k >= 1. From 2 on, K0
// is Abramowitz and Stegun's 9.8.6 (relative error below 2e-7), far cheaper
// than the library's Bessel function, which the per-cell cost is made of.
// `l` is ln(x / 2) + c, which the callers have at hand.
double K0PlusLog(double x, double l) {
  if (x < 2.0) {
    const double q = x * x / 4.0;
    double term = 1.0, harmonic = 0.0, sum = 0.0;
    for (int k = 1; k <= 30; ++k) {
      term *= q / (static_cast<double>(k) * k);
      harmonic += 1.0 / k;
      const double add = term * (harmonic - l);
      sum += add;
      if (std::abs(add) <= 1e-17 * std::abs(sum)) break;
    }
    return sum;
  }
  if (x > 700.0) return l;
  const double t = 2.0 / x;
  const double poly =
      1.25331414 +
      t * (-0.07832358 + t * (0.02189568 + t * (-0.01062446 + t * (0.00587872 + t * (-0.00251540 + t * 0.00053208)))));
  return std::exp(-x) / std::sqrt(x) * poly + l;
}

// The thin-plate basis both tend to as the weight goes to 0, up to a
// multiple of r^2, which the side conditions make a constant.
double ThinPlate(double r) { return r * r / (8.0 * std::numbers::pi) * (std::log(r / 2.0) + kEuler - 1.0); }

}  // namespace

double RegularizedBasis(double r, double weight) {
  if (r <= 0.0) return 0.0;
  if (weight == 0.0) return ThinPlate(r);
  const double tau = std::sqrt(weight), x = r / tau, l = std::log(x / 2.0) + kEuler;
  // 1/(2 pi) { r^2/4 [ln(r/2tau) + c - 1] + tau^2 [K0(r/tau) + c + ln(r/2tau)] }
  return (r * r / 4.0 * (l - 1.0) + weight * K0PlusLog(x, l)) / (2.0 * std::numbers::pi);
}

double TensionBasis(double r, double weight) {
  if (r <= 0.0) return 0.0;
  if (weight == 0.0) return ThinPlate(r);
  const double x = r * std::sqrt(weight);
  // -1/(2 pi phi^2) [ln(r phi/2) + c + K0(r phi)]
  return -K0PlusLog(x, std::log(x / 2.0) + kEuler) / (2.0 * std::numbers::pi * weight);
}

namespace {

// One cell's spline, kept while the next cells have the same nearest
// points (a row of cells often does).
class CellSolver {
 public:
  CellSolver(std::span<const ScatterPoint> points, const SplineOptions& o) : points_(points), options_(o) {}

  double Value(double x, double y, const std::vector<Neighbour>& near) {
    set_.resize(near.size());
    for (std::size_t i = 0; i < near.size(); ++i) set_[i] = near[i].index;
    std::sort(set_.begin(), set_.end());
    if (set_ != solved_) Solve();
    if (!valid_) return std::numeric_limits<double>::quiet_NaN();
    const double lx = x - ox_, ly = y - oy_;
    double s = coef_[n_] + coef_[n_ + 1] * lx + coef_[n_ + 2] * ly;
    for (std::size_t j = 0; j < n_; ++j) {
      const ScatterPoint& p = points_[solved_[j]];
      const double dx = x - p.x, dy = y - p.y;
      s += coef_[j] * Basis(std::sqrt(dx * dx + dy * dy));
    }
    return s;
  }

 private:
  double Basis(double r) const {
    return options_.type == SplineType::kRegularized ? RegularizedBasis(r, options_.weight)
                                                     : TensionBasis(r, options_.weight);
  }

  void Solve() {
    solved_ = set_;
    n_ = solved_.size();
    // Coordinates about the points' mean keep the system well scaled; the
    // basis depends on distances only.
    ox_ = oy_ = 0.0;
    for (auto i : solved_) ox_ += points_[i].x, oy_ += points_[i].y;
    ox_ /= static_cast<double>(n_), oy_ /= static_cast<double>(n_);
    const auto m = static_cast<Eigen::Index>(n_ + 3);
    a_.setZero(m, m);
    b_.setZero(m);
    for (std::size_t i = 0; i < n_; ++i) {
      const ScatterPoint& p = points_[solved_[i]];
      const auto ii = static_cast<Eigen::Index>(i);
      for (std::size_t j = i + 1; j < n_; ++j) {
        const ScatterPoint& q = points_[solved_[j]];
        const double dx = p.x - q.x, dy = p.y - q.y, v = Basis(std::sqrt(dx * dx + dy * dy));
        a_(ii, static_cast<Eigen::Index>(j)) = a_(static_cast<Eigen::Index>(j), ii) = v;
      }
      const auto n = static_cast<Eigen::Index>(n_);
      a_(ii, n) = a_(n, ii) = 1.0;
      a_(ii, n + 1) = a_(n + 1, ii) = p.x - ox_;
      a_(ii, n + 2) = a_(n + 2, ii) = p.y - oy_;
      b_(ii) = p.z;
    }
    // LU first, as the system is almost always regular; when the answer
    // does not satisfy it (points on one line leave the plane's slope across
    // the line free), the rank-revealing least-norm answer, which keeps that
    // slope 0.
    Eigen::VectorXd solution = a_.partialPivLu().solve(b_);
    const double scale = b_.lpNorm<Eigen::Infinity>() + 1.0;
    if (!solution.allFinite() || (a_ * solution - b_).lpNorm<Eigen::Infinity>() > 1e-9 * scale)
      solution = a_.completeOrthogonalDecomposition().solve(b_);
    valid_ = solution.allFinite();
    coef_.assign(solution.data(), solution.data() + solution.size());
  }

  std::span<const ScatterPoint> points_;
  const SplineOptions& options_;
  std::vector<std::uint32_t> set_, solved_;
  std::size_t n_ = 0;
  double ox_ = 0, oy_ = 0;
  bool valid_ = false;
  Eigen::MatrixXd a_;
  Eigen::VectorXd b_;
  std::vector<double> coef_;
};

}  // namespace

std::vector<float> LocalSpline(const GridGeometry& grid, std::span<const ScatterPoint> points,
                               const SplineOptions& options) {
  grid.Check();
  if (options.points < 3 || options.points > kMaxSplinePoints)
    throw std::invalid_argument("the number of points must be from 3 to " + std::to_string(kMaxSplinePoints));
  if (!(std::isfinite(options.weight) && options.weight >= 0.0))
    throw std::invalid_argument("the weight must be zero or positive");
  if (points.size() < 3) throw std::invalid_argument("a spline needs at least three points");
  for (const auto& p : points)
    if (!std::isfinite(p.z)) throw std::invalid_argument("a point's value is not finite");
  const PointIndex index(points);
  std::vector<float> out(grid.CellCount(), kNoData);
  const std::size_t cols = static_cast<std::size_t>(grid.columns);
  const auto want = static_cast<std::size_t>(options.points);
  ParallelRanges(static_cast<std::size_t>(grid.rows), options.threads, [&](std::size_t r0, std::size_t r1, unsigned) {
    CellSolver solver(points, options);
    std::vector<Neighbour> near;
    for (std::size_t r = r0; r < r1; ++r) {
      const double y = grid.CenterY(static_cast<int>(r));
      double bound2 = std::numeric_limits<double>::infinity();
      for (std::size_t c = 0; c < cols; ++c) {
        const double x = grid.CenterX(static_cast<int>(c));
        index.Nearest(x, y, want, bound2, near);
        bound2 = NextCellBound(near, want, grid.cellWidth);
        const double v = solver.Value(x, y, near);
        if (std::isfinite(v)) out[r * cols + c] = static_cast<float>(v);
      }
    }
  });
  return out;
}

}  // namespace ka::toolkernels
