// The local spline: a plane reproduced exactly, the points passed through,
// the basis against tabulated values of K0, and how tension and the
// regularized spline differ on a step.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "host/toolkernels/local_spline.h"

namespace ka::toolkernels {
namespace {

std::vector<ScatterPoint> RandomPoints(std::size_t n, unsigned seed, const GridGeometry& g) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> ux(g.originX, g.originX + g.columns * g.cellWidth),
      uy(g.originY - g.rows * g.cellHeight, g.originY);
  std::vector<ScatterPoint> p(n);
  for (auto& q : p) q = {ux(rng), uy(rng), 0.0};
  return p;
}

struct SplineCase {
  SplineType type;
  double weight;
  int points;
};

std::string Name(const ::testing::TestParamInfo<SplineCase>& i) {
  std::string w = std::to_string(i.param.weight);
  std::replace(w.begin(), w.end(), '.', '_');
  return std::string(i.param.type == SplineType::kRegularized ? "regularized" : "tension") + "_w" + w + "_n" +
         std::to_string(i.param.points);
}

class SplineCases : public ::testing::TestWithParam<SplineCase> {};

// The plane is in the spline's polynomial part, so the spline through
// points on a plane is the plane, everywhere, at map coordinates far from
// the origin too.
TEST_P(SplineCases, ReproducesAPlane) {
  const SplineCase k = GetParam();
  const GridGeometry g{512000.0, 4180000.0, 25.0, 25.0, 40, 30};
  std::vector<ScatterPoint> pts = RandomPoints(90, 11, g);
  auto plane = [](double x, double y) { return 812.5 + 0.031 * (x - 512000.0) - 0.047 * (y - 4180000.0); };
  for (auto& p : pts) p.z = plane(p.x, p.y);
  const std::vector<float> got = LocalSpline(g, pts, {k.type, k.weight, k.points, 1});
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.columns; ++c)
      ASSERT_NEAR(got[static_cast<std::size_t>(r) * g.columns + c], plane(g.CenterX(c), g.CenterY(r)), 1e-3)
          << c << "," << r;
}

// Through its points: a cell whose centre is a data point has the point's
// value; the cell next to it is near it (the surface is continuous and the
// data smooth).
TEST_P(SplineCases, PassesThroughItsPoints) {
  const SplineCase k = GetParam();
  const GridGeometry g{0.0, 100.0, 1.0, 1.0, 100, 100};
  std::vector<ScatterPoint> pts;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> cell(0, 99);
  auto surface = [](double x, double y) { return 50.0 * std::sin(x / 17.0) * std::cos(y / 23.0) + 0.2 * x; };
  for (int i = 0; i < 150; ++i) {
    const double x = g.CenterX(cell(rng)), y = g.CenterY(cell(rng));
    if (std::none_of(pts.begin(), pts.end(), [&](const ScatterPoint& p) { return p.x == x && p.y == y; }))
      pts.push_back({x, y, surface(x, y)});
  }
  const std::vector<float> got = LocalSpline(g, pts, {k.type, k.weight, k.points, 1});
  for (const auto& p : pts) {
    const int c = static_cast<int>(p.x), r = static_cast<int>(100.0 - p.y);
    EXPECT_NEAR(got[static_cast<std::size_t>(r) * 100 + c], p.z, 1e-3) << c << "," << r;
    if (c + 1 < 100 && k.points >= 6) {  // three points make facets, not a smooth surface
      EXPECT_NEAR(got[static_cast<std::size_t>(r) * 100 + c + 1], p.z, 6.0) << c << "," << r;
    }
  }
}

// The cells a row solves with the nearest points it solved before are the
// same as cells solved alone, and the threads change nothing.
TEST_P(SplineCases, EachCellAsIfAlone) {
  const SplineCase k = GetParam();
  const GridGeometry g{0.0, 60.0, 1.5, 1.0, 40, 60};
  std::vector<ScatterPoint> pts = RandomPoints(70, 3, g);
  for (auto& p : pts) p.z = std::hypot(p.x - 20.0, p.y - 30.0);
  const std::vector<float> all = LocalSpline(g, pts, {k.type, k.weight, k.points, 1});
  EXPECT_EQ(LocalSpline(g, pts, {k.type, k.weight, k.points, 6}), all);
  for (int r = 0; r < g.rows; r += 7) {
    for (int c = 0; c < g.columns; c += 5) {
      const GridGeometry one{
          g.originX + c * g.cellWidth, g.originY - r * g.cellHeight, g.cellWidth, g.cellHeight, 1, 1};
      EXPECT_NEAR(LocalSpline(one, pts, {k.type, k.weight, k.points, 1})[0],
                  all[static_cast<std::size_t>(r) * g.columns + c], 1e-4)
          << c << "," << r;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SplineCases,
    ::testing::Values(SplineCase{SplineType::kRegularized, 0.0, 12}, SplineCase{SplineType::kRegularized, 0.1, 12},
                      SplineCase{SplineType::kRegularized, 0.5, 6}, SplineCase{SplineType::kRegularized, 5.0, 30},
                      SplineCase{SplineType::kTension, 0.1, 12}, SplineCase{SplineType::kTension, 5.0, 12},
                      SplineCase{SplineType::kTension, 10.0, 3}),
    Name);

// On a step (100 inside a disc, 0 outside) both overshoot near the edge.
// Weight 0 is the thin-plate spline for both. The regularized spline swings
// farther past the data as its weight grows; with tension it swings less
// than the regularized spline, and less the larger its weight.
TEST(Spline, TensionDiffersFromRegularized) {
  const GridGeometry g{0.0, 100.0, 1.0, 1.0, 100, 100};
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(0.0, 100.0);
  std::vector<ScatterPoint> pts;
  for (int i = 0; i < 80; ++i) {
    const double x = u(rng), y = u(rng);
    pts.push_back({x, y, std::hypot(x - 50.0, y - 50.0) < 20.0 ? 100.0 : 0.0});
  }
  auto peak = [&](SplineType t, double w) {
    const auto v = LocalSpline(g, pts, {t, w, 12, 1});
    return *std::max_element(v.begin(), v.end());
  };
  EXPECT_EQ(LocalSpline(g, pts, {SplineType::kRegularized, 0.0, 12, 1}),
            LocalSpline(g, pts, {SplineType::kTension, 0.0, 12, 1}));
  const double reg01 = peak(SplineType::kRegularized, 0.1), reg05 = peak(SplineType::kRegularized, 0.5),
               reg5 = peak(SplineType::kRegularized, 5.0);
  const double ten01 = peak(SplineType::kTension, 0.1), ten05 = peak(SplineType::kTension, 0.5),
               ten5 = peak(SplineType::kTension, 5.0);
  EXPECT_GT(reg01, 100.0);
  EXPECT_LT(reg01, reg05);
  EXPECT_LT(reg05, reg5);
  EXPECT_LT(ten01, reg01);
  EXPECT_LT(ten5, reg5);
  EXPECT_GT(ten01, ten05);
  EXPECT_GT(ten05, ten5);
}

// The basis functions against K0 from tables (Abramowitz and Stegun,
// table 9.8): R(r) for the regularized spline with tau = 1 and with tension
// phi = 1, and R(0) = 0 as the limit.
TEST(Spline, BasisAgainstTabulatedK0) {
  const double c = 0.5772156649015329;
  struct Row {
    double x, k0;
  };
  const Row rows[] = {{0.1, 2.4270690247}, {0.5, 0.9244190712}, {1.0, 0.4210244382}, {1.9, 0.1288459793},
                      {2.0, 0.1138938727}, {2.5, 0.0623475532}, {5.0, 0.0036910983}, {10.0, 0.0000177801}};
  for (const Row& row : rows) {
    const double r = row.x;
    const double reg =
        (r * r / 4 * (std::log(r / 2) + c - 1) + (row.k0 + c + std::log(r / 2))) / (2 * std::numbers::pi);
    const double ten = -(std::log(r / 2) + c + row.k0) / (2 * std::numbers::pi);
    EXPECT_NEAR(RegularizedBasis(r, 1.0), reg, 1e-8) << r;
    EXPECT_NEAR(TensionBasis(r, 1.0), ten, 1e-8) << r;
    // The weight scales the distance: tau^2 = 4 at 2r is 4 times tau = 1 at r,
    // up to a multiple of r^2.
    EXPECT_NEAR(TensionBasis(2 * r, 0.25), 4 * TensionBasis(r, 1.0), 1e-8) << r;
  }
  // And against the library's Bessel function over the range, where the
  // series and the polynomial meet at 2 too.
  for (double x = 0.01; x < 60.0; x *= 1.07) {
    const double k0 = std::cyl_bessel_k(0.0, x);
    EXPECT_NEAR(TensionBasis(x, 1.0), -(std::log(x / 2) + c + k0) / (2 * std::numbers::pi), 4e-8 * k0 + 1e-13) << x;
  }
  EXPECT_EQ(RegularizedBasis(0.0, 0.1), 0.0);
  EXPECT_EQ(TensionBasis(0.0, 5.0), 0.0);
  EXPECT_NEAR(RegularizedBasis(1e-9, 0.1), 0.0, 1e-15);
  EXPECT_NEAR(TensionBasis(1e-9, 5.0), 0.0, 1e-12);
  EXPECT_TRUE(std::isfinite(TensionBasis(1e6, 100.0)));
  EXPECT_TRUE(std::isfinite(RegularizedBasis(1e6, 1e-6)));
}

// Points on one line leave the slope across it free; the cells on the line
// still follow the data.
TEST(Spline, CollinearPoints) {
  const GridGeometry g{0.0, 10.0, 1.0, 1.0, 20, 10};
  std::vector<ScatterPoint> pts;
  for (int c = 0; c < 20; c += 3) pts.push_back({g.CenterX(c), g.CenterY(4), 2.0 * g.CenterX(c) + 1.0});
  for (SplineType t : {SplineType::kRegularized, SplineType::kTension}) {
    const auto v = LocalSpline(g, pts, {t, 0.5, 5, 1});
    for (int c = 0; c < 20; ++c) EXPECT_NEAR(v[4 * 20 + c], 2.0 * g.CenterX(c) + 1.0, 1e-4) << c;
    for (float f : v) EXPECT_TRUE(std::isfinite(f));
  }
}

TEST(Spline, RefusesBadArguments) {
  const GridGeometry g{0.0, 4.0, 1.0, 1.0, 4, 4};
  const std::vector<ScatterPoint> three = {{1, 1, 1}, {2, 3, 2}, {3, 1, 5}}, two = {{1, 1, 1}, {2, 2, 2}};
  EXPECT_THROW(LocalSpline(g, two, {}), std::invalid_argument);
  EXPECT_THROW(LocalSpline(g, three, {SplineType::kRegularized, -0.1, 12, 1}), std::invalid_argument);
  EXPECT_THROW(LocalSpline(g, three, {SplineType::kTension, std::numeric_limits<double>::infinity(), 12, 1}),
               std::invalid_argument);
  EXPECT_THROW(LocalSpline(g, three, {SplineType::kRegularized, 0.1, 2, 1}), std::invalid_argument);
  EXPECT_THROW(LocalSpline(g, three, {SplineType::kRegularized, 0.1, kMaxSplinePoints + 1, 1}), std::invalid_argument);
  const std::vector<ScatterPoint> nan = {{1, 1, 1}, {2, 3, std::numeric_limits<double>::quiet_NaN()}, {3, 1, 5}};
  EXPECT_THROW(LocalSpline(g, nan, {}), std::invalid_argument);
  // Three points and twelve asked for: all three, and the spline through
  // three points is their plane, z = -0.5 + 2x - 0.5y.
  const auto v = LocalSpline(g, three, {});
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(v[r * 4 + c], -0.5 + 2 * g.CenterX(c) - 0.5 * g.CenterY(r), 1e-6);
}

}  // namespace
}  // namespace ka::toolkernels
