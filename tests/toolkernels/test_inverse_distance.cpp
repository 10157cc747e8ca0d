// Inverse distance weighting against the formula computed directly in the
// test (every point, sorted, the rules applied by hand), at data points,
// across a barrier, and against GDAL's grid where GDAL means the same.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gdal_alg.h>
#include <gtest/gtest.h>

#include "host/toolkernels/inverse_distance.h"

namespace ka::toolkernels {
namespace {

std::vector<ScatterPoint> RandomPoints(std::size_t n, unsigned seed, double w, double h) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> ux(0.0, w), uy(0.0, h), uz(-50.0, 150.0);
  std::vector<ScatterPoint> p(n);
  for (auto& q : p) q = {ux(rng), uy(rng), uz(rng)};
  return p;
}

bool Crosses(Vertex p, Vertex q, Vertex a, Vertex b) {
  // Orientation by hand, touching counted as crossing.
  auto orient = [](Vertex o, Vertex u, Vertex v) {
    const double c = (u.x - o.x) * (v.y - o.y) - (u.y - o.y) * (v.x - o.x);
    return (c > 0) - (c < 0);
  };
  auto within = [](Vertex t, Vertex u, Vertex v) {
    return std::min(u.x, v.x) <= t.x && t.x <= std::max(u.x, v.x) && std::min(u.y, v.y) <= t.y &&
           t.y <= std::max(u.y, v.y);
  };
  const int o1 = orient(p, q, a), o2 = orient(p, q, b), o3 = orient(a, b, p), o4 = orient(a, b, q);
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  return (o1 == 0 && within(a, p, q)) || (o2 == 0 && within(b, p, q)) || (o3 == 0 && within(p, a, b)) ||
         (o4 == 0 && within(q, a, b));
}

// The value of one cell by the definition: all points by distance, the
// hidden ones dropped, the search's rule, then the weighted mean.
double Direct(double x, double y, const std::vector<ScatterPoint>& pts, const IdwOptions& o) {
  struct D {
    double d;
    std::size_t i;
  };
  std::vector<D> all;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    bool hidden = false;
    for (const auto& line : o.barriers)
      for (std::size_t k = 1; k < line.size() && !hidden; ++k)
        hidden = Crosses({x, y}, {pts[i].x, pts[i].y}, line[k - 1], line[k]);
    if (!hidden) all.push_back({std::hypot(pts[i].x - x, pts[i].y - y), i});
  }
  std::sort(all.begin(), all.end(), [](const D& a, const D& b) { return a.d < b.d || (a.d == b.d && a.i < b.i); });
  std::vector<D> used;
  const auto n = static_cast<std::size_t>(o.radius.count);
  if (o.radius.kind == SearchRadius::Kind::kFixed) {
    for (const D& d : all)
      if (d.d <= o.radius.distance) used.push_back(d);
    if (used.size() < n) used.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())));
  } else {
    for (const D& d : all)
      if (used.size() < n && (o.radius.distance <= 0 || d.d <= o.radius.distance)) used.push_back(d);
  }
  if (used.empty()) return std::numeric_limits<double>::quiet_NaN();
  if (used.front().d == 0.0) return pts[used.front().i].z;
  double s = 0, w = 0;
  for (const D& d : used) {
    const double wi = 1.0 / std::pow(d.d, o.power);
    s += wi * pts[d.i].z;
    w += wi;
  }
  return s / w;
}

void ExpectDirect(const GridGeometry& g, const std::vector<ScatterPoint>& pts, const IdwOptions& o) {
  const std::vector<float> got = InverseDistanceWeighting(g, pts, o);
  ASSERT_EQ(got.size(), g.CellCount());
  std::size_t empty = 0;
  for (int r = 0; r < g.rows; ++r) {
    for (int c = 0; c < g.columns; ++c) {
      const double want = Direct(g.CenterX(c), g.CenterY(r), pts, o);
      const float v = got[static_cast<std::size_t>(r) * g.columns + c];
      if (std::isnan(want)) {
        EXPECT_EQ(v, kNoData) << c << "," << r;
        ++empty;
      } else {
        EXPECT_NEAR(v, want, 1e-4 * (1 + std::abs(want))) << c << "," << r;
      }
    }
  }
  // The threads split rows, and each row is the same whoever computes it.
  IdwOptions threaded = o;
  threaded.threads = 5;
  EXPECT_EQ(InverseDistanceWeighting(g, pts, threaded), got);
}

struct IdwCase {
  const char* name;
  SearchRadius radius;
  double power;
  bool barrier;
};

class IdwCases : public ::testing::TestWithParam<IdwCase> {};

TEST_P(IdwCases, EqualsTheFormula) {
  const IdwCase k = GetParam();
  const GridGeometry g{0.0, 40.0, 2.0, 2.0, 20, 20};
  const std::vector<ScatterPoint> pts = RandomPoints(60, 17, 40.0, 40.0);
  IdwOptions o;
  o.power = k.power;
  o.radius = k.radius;
  if (k.barrier) o.barriers = {{{0.0, 20.5}, {25.0, 21.5}, {31.0, 35.0}}, {{33.0, 2.0}, {33.0, 15.0}}};
  ExpectDirect(g, pts, o);
  if (k.barrier) {
    IdwOptions open = o;
    open.barriers.clear();
    EXPECT_NE(InverseDistanceWeighting(g, pts, open), InverseDistanceWeighting(g, pts, o));
  }
}

INSTANTIATE_TEST_SUITE_P(Searches, IdwCases,
                         ::testing::Values(IdwCase{"variable12", SearchRadius::Variable(12), 2.0, false},
                                           IdwCase{"variable5_max6", SearchRadius::Variable(5, 6.0), 2.0, false},
                                           IdwCase{"variable1", SearchRadius::Variable(1), 3.5, false},
                                           IdwCase{"variable_all", SearchRadius::Variable(1000), 1.0, false},
                                           IdwCase{"fixed8", SearchRadius::Fixed(8.0), 2.0, false},
                                           IdwCase{"fixed3_min4", SearchRadius::Fixed(3.0, 4), 1.5, false},
                                           IdwCase{"fixed2", SearchRadius::Fixed(2.0), 2.0, false},
                                           IdwCase{"power0", SearchRadius::Variable(7), 0.0, false},
                                           IdwCase{"variable6_barrier", SearchRadius::Variable(6), 2.0, true},
                                           IdwCase{"variable6_max9_barrier", SearchRadius::Variable(6, 9.0), 2.0, true},
                                           IdwCase{"fixed7_barrier", SearchRadius::Fixed(7.0), 2.0, true},
                                           IdwCase{"fixed3_min5_barrier", SearchRadius::Fixed(3.0, 5), 2.0, true}),
                         [](const ::testing::TestParamInfo<IdwCase>& i) { return std::string(i.param.name); });

// Points standing on cell centres give those cells their values exactly,
// whatever the search and the power.
TEST(Idw, ExactAtDataPoints) {
  const GridGeometry g{100.0, 300.0, 10.0, 10.0, 16, 12};
  std::vector<ScatterPoint> pts;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> uz(-1000.0, 1000.0);
  for (int r = 1; r < g.rows; r += 3)
    for (int c = (r % 2); c < g.columns; c += 4) pts.push_back({g.CenterX(c), g.CenterY(r), uz(rng)});
  pts.push_back({g.originX + 0.37 * g.cellWidth, g.originY - 5.1 * g.cellHeight, 7.0});  // off the centres
  for (const SearchRadius& s :
       {SearchRadius::Variable(12), SearchRadius::Fixed(25.0, 2), SearchRadius::Variable(3, 40)}) {
    for (double power : {1.0, 2.0, 3.0}) {
      const std::vector<float> got = InverseDistanceWeighting(g, pts, {power, s, {}, 1});
      for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const int c = static_cast<int>((pts[i].x - g.originX) / g.cellWidth),
                  r = static_cast<int>((g.originY - pts[i].y) / g.cellHeight);
        EXPECT_EQ(got[static_cast<std::size_t>(r) * g.columns + c], static_cast<float>(pts[i].z)) << c << "," << r;
      }
    }
  }
}

// A wall between a cell and the points just across it: without the wall
// they dominate the cell; with it the cell takes only its own side's values.
TEST(Idw, BarrierChangesTheAnswer) {
  const GridGeometry g{0.0, 10.0, 1.0, 1.0, 10, 10};
  // Near side (south of y = 5): value 1; far side: value 100, closer.
  std::vector<ScatterPoint> pts = {{4.5, 5.2, 100.0}, {5.5, 5.3, 100.0}, {4.5, 1.0, 1.0}, {8.0, 0.5, 1.0}};
  IdwOptions o{2.0, SearchRadius::Variable(4), {}, 1};
  const std::size_t cell = 5 * 10 + 4;  // centre (4.5, 4.5)
  const float open = InverseDistanceWeighting(g, pts, o)[cell];
  o.barriers = {{{-1.0, 5.0}, {11.0, 5.0}}};
  const float walled = InverseDistanceWeighting(g, pts, o)[cell];
  EXPECT_GT(open, 50.0f);
  EXPECT_FLOAT_EQ(walled, 1.0f);
  // North of the wall only the 100s count.
  EXPECT_FLOAT_EQ(InverseDistanceWeighting(g, pts, o)[1 * 10 + 4], 100.0f);
  // A fixed radius holding only hidden points leaves the cell empty.
  o.radius = SearchRadius::Fixed(1.0);
  EXPECT_EQ(InverseDistanceWeighting(g, pts, o)[cell], kNoData);
}

// A barrier that only touches the sight line still hides the point.
TEST(Idw, TouchingABarrierHides) {
  const GridGeometry g{0.0, 1.0, 1.0, 1.0, 1, 1};  // one cell, centre (0.5, 0.5)
  std::vector<ScatterPoint> pts = {{2.5, 0.5, 10.0}, {0.5, 3.0, 20.0}};
  IdwOptions o{2.0, SearchRadius::Variable(2), {{{1.5, 0.5}, {1.5, -3.0}}}, 1};  // ends on the sight line
  EXPECT_FLOAT_EQ(InverseDistanceWeighting(g, pts, o)[0], 20.0f);
}

// GDAL's inverse distance to a power with a nearest-neighbour search means
// the same as a fixed radius without a minimum (every point within it) and
// a variable radius with a maximum distance (the nearest within it); its
// cells on the same grid are these.
TEST(Idw, MatchesGdalGrid) {
  const GridGeometry g{1000.0, 2000.0, 5.0, 5.0, 30, 24};
  const std::vector<ScatterPoint> pts = RandomPoints(200, 5, 150.0, 120.0);
  std::vector<ScatterPoint> placed = pts;
  std::vector<double> x, y, z;
  for (auto& p : placed) {
    p.x += g.originX, p.y = g.originY - p.y;
    x.push_back(p.x), y.push_back(p.y), z.push_back(p.z);
  }
  struct Case {
    SearchRadius ours;
    double radius;
    unsigned maxPoints;
    double power;
  };
  const Case cases[] = {{SearchRadius::Fixed(12.0), 12.0, 1000, 2.0},
                        {SearchRadius::Fixed(20.0), 20.0, 1000, 1.0},
                        {SearchRadius::Variable(6, 25.0), 25.0, 6, 2.0},
                        {SearchRadius::Variable(12, 15.0), 15.0, 12, 3.0}};
  const double noData = -9999.0;
  for (const Case& k : cases) {
    GDALGridInverseDistanceToAPowerNearestNeighborOptions opt{};
    opt.nSizeOfStructure = sizeof(opt);
    opt.dfPower = k.power;
    opt.dfRadius = k.radius;
    opt.nMaxPoints = k.maxPoints;
    opt.nMinPoints = 0;
    opt.dfNoDataValue = noData;
    std::vector<double> gdal(g.CellCount());
    // Rows from the top: the first row's centre is half a cell below yMin.
    ASSERT_EQ(GDALGridCreate(GGA_InverseDistanceToAPowerNearestNeighbor, &opt, static_cast<GUInt32>(x.size()), x.data(),
                             y.data(), z.data(), g.originX, g.originX + g.columns * g.cellWidth, g.originY,
                             g.originY - g.rows * g.cellHeight, static_cast<GUInt32>(g.columns),
                             static_cast<GUInt32>(g.rows), GDT_Float64, gdal.data(), nullptr, nullptr),
              CE_None);
    const std::vector<float> got = InverseDistanceWeighting(g, placed, {k.power, k.ours, {}, 1});
    std::size_t compared = 0;
    for (std::size_t i = 0; i < g.CellCount(); ++i) {
      if (gdal[i] == noData) {
        EXPECT_EQ(got[i], kNoData) << i;
      } else {
        EXPECT_NEAR(got[i], gdal[i], 1e-4 * (1 + std::abs(gdal[i]))) << i;
        ++compared;
      }
    }
    EXPECT_GT(compared, g.CellCount() / 2);
  }
}

TEST(Idw, RefusesBadArguments) {
  const GridGeometry g{0.0, 4.0, 1.0, 1.0, 4, 4};
  const std::vector<ScatterPoint> pts = {{1, 1, 1}, {2, 2, 2}};
  const IdwOptions bad[] = {
      {-1.0, SearchRadius::Variable(3), {}, 1},
      {std::numeric_limits<double>::infinity(), SearchRadius::Variable(3), {}, 1},
      {2.0, SearchRadius::Variable(0), {}, 1},
      {2.0, SearchRadius::Variable(3, -1.0), {}, 1},
      {2.0, SearchRadius::Fixed(0.0), {}, 1},
      {2.0, SearchRadius::Fixed(3.0, -2), {}, 1},
      {2.0, SearchRadius::Variable(3), {{{0, 0}, {std::numeric_limits<double>::quiet_NaN(), 1}}}, 1},
  };
  for (const IdwOptions& o : bad) EXPECT_THROW(InverseDistanceWeighting(g, pts, o), std::invalid_argument);
  const std::vector<ScatterPoint> nan = {{1, 1, std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_THROW(InverseDistanceWeighting(g, nan, {}), std::invalid_argument);
  const std::vector<ScatterPoint> inf = {{std::numeric_limits<double>::infinity(), 1, 1}};
  EXPECT_THROW(InverseDistanceWeighting(g, inf, {}), std::invalid_argument);
  // No points at all: every cell empty.
  for (float v : InverseDistanceWeighting(g, {}, {})) EXPECT_EQ(v, kNoData);
}

}  // namespace
}  // namespace ka::toolkernels
