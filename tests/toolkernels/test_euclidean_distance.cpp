// The distance transform against brute force over every source cell, the
// direction by hand, and GDAL's proximity as an upper bound on the same grid.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gdal.h>
#include <gdal_alg.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include "host/toolkernels/euclidean_distance.h"

namespace ka::toolkernels {
namespace {

// Reference answer for one grid and mask, both vectors indexed row by row. A cell keeps several
// azimuths when sources tie, since any one of them is a correct direction.
struct BruteForce {
  std::vector<double> distance;                 // infinity without a source
  std::vector<std::vector<double>> directions;  // the azimuth to each nearest source (ties)
};

// Compares each cell with every source, so the cost grows with the square of the cell count; keep
// the grids small.
BruteForce Nearest(const GridGeometry& g, const std::vector<std::uint8_t>& mask) {
  BruteForce out;
  out.distance.assign(g.CellCount(), std::numeric_limits<double>::infinity());
  out.directions.resize(g.CellCount());
  for (int r = 0; r < g.rows; ++r) {
    for (int c = 0; c < g.columns; ++c) {
      const std::size_t cell = static_cast<std::size_t>(r) * g.columns + c;
      for (int sr = 0; sr < g.rows; ++sr) {
        for (int sc = 0; sc < g.columns; ++sc) {
          if (!mask[static_cast<std::size_t>(sr) * g.columns + sc]) continue;
          const double dx = g.CenterX(sc) - g.CenterX(c), dy = g.CenterY(sr) - g.CenterY(r);
          const double d = std::hypot(dx, dy);
          // The first source always gets in because the distance starts at infinity. A source
          // nearer by more than the tolerance discards the azimuths gathered so far.
          if (d < out.distance[cell] - 1e-9 * g.cellWidth) {
            out.distance[cell] = d;
            out.directions[cell].clear();
          }
          // Runs after the update above, so a new nearest source records its own azimuth here, and
          // later ties within rounding are added to it.
          if (std::abs(d - out.distance[cell]) <= 1e-9 * g.cellWidth) {
            // With dx as the first argument the angle starts at north: a source due west (dx -1,
            // dy 0) gives -90 and is stored as 270, due north gives 0 and is stored as 360. Plain
            // 0 is left for a cell that is itself a source.
            double az = std::atan2(dx, dy) * 180.0 / M_PI;  // clockwise from north
            out.directions[cell].push_back(d == 0.0 ? 0.0 : az <= 0.0 ? az + 360.0 : az);
          }
        }
      }
    }
  }
  return out;
}

// Whether `az` is one of the brute-force azimuths, with 360 and 0 both north.
bool OneOf(double az, const std::vector<double>& candidates) {
  for (double c : candidates) {
    if (c == 0.0 && az == 0.0) return true;
    double diff = std::abs(az - c);
    // Differences wrap around north: 0.0002 against 360 differs by 359.9998, which becomes 0.0002.
    // A candidate of 0 means a source cell and does not wrap, so 360 is not accepted for it.
    if (c != 0.0) diff = std::min(diff, 360.0 - diff);
    if (diff < 1e-3) return true;
  }
  return false;
}

// Checks one and four threads against the same reference, so a result that depends on how the work
// is split fails. A `maxDistance` of 0 means no limit.
void ExpectMatchesBruteForce(const GridGeometry& g, const std::vector<std::uint8_t>& mask, double maxDistance) {
  const BruteForce bf = Nearest(g, mask);
  for (unsigned threads : {1u, 4u}) {
    const DistanceRasters got = EuclideanDistance(g, mask, {maxDistance, true, threads});
    ASSERT_EQ(got.distance.size(), g.CellCount());
    ASSERT_EQ(got.direction.size(), g.CellCount());
    for (std::size_t i = 0; i < g.CellCount(); ++i) {
      // A distance equal to the maximum still counts as reached; beyond it, or with no source at
      // all, both rasters must hold kNoData.
      const bool beyond = std::isinf(bf.distance[i]) || (maxDistance > 0 && bf.distance[i] > maxDistance);
      if (beyond) {
        EXPECT_EQ(got.distance[i], kNoData) << "cell " << i;
        EXPECT_EQ(got.direction[i], kNoData) << "cell " << i;
        // The reference distance may be infinite and its azimuth list empty here, so the checks
        // below would not apply.
        continue;
      }
      // The tolerance has an absolute and a relative part: 1e-6 at a source, about 1e-4 at a
      // distance of 100.
      EXPECT_NEAR(got.distance[i], bf.distance[i], 1e-6 * (1.0 + bf.distance[i])) << "cell " << i;
      EXPECT_TRUE(OneOf(got.direction[i], bf.directions[i])) << "cell " << i << " direction " << got.direction[i];
      // `OneOf` lets 0 pass for a candidate of 360; this check does not, as 0 is allowed only on a
      // source cell and other directions lie above 0 and up to 360.
      EXPECT_TRUE(got.direction[i] == 0.0f ? bf.distance[i] == 0.0
                                           : got.direction[i] > 0.0f && got.direction[i] <= 360.0f);
    }
  }
}

struct RandomCase {
  int columns, rows;
  double cellWidth, cellHeight;
  double density;  // share of source cells
  double maxDistance;
  unsigned seed;
};

class RandomSources : public ::testing::TestWithParam<RandomCase> {};

// The same case gives the same mask on each run. A density of 0 leaves the mask without a source.
std::vector<std::uint8_t> RandomMask(const RandomCase& k) {
  std::mt19937 rng(k.seed);
  std::bernoulli_distribution pick(k.density);
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(k.columns) * k.rows);
  for (auto& m : mask) m = pick(rng) ? 1 : 0;
  return mask;
}

TEST_P(RandomSources, MatchesBruteForce) {
  const RandomCase k = GetParam();
  const GridGeometry g{500.0, 9000.0, k.cellWidth, k.cellHeight, k.columns, k.rows};
  ExpectMatchesBruteForce(g, RandomMask(k), k.maxDistance);
}

// Covers a single cell, a single row and column, and cells that are not square. The limit of 100
// on 30-unit cells keeps three cells straight across (90) and drops four (120). The last case has
// no source, so the whole result must be kNoData.
INSTANTIATE_TEST_SUITE_P(Grids, RandomSources,
                         ::testing::Values(RandomCase{1, 1, 1, 1, 1.0, 0, 1}, RandomCase{17, 1, 1, 1, 0.1, 0, 2},
                                           RandomCase{1, 23, 2, 3, 0.1, 0, 3}, RandomCase{31, 29, 1, 1, 0.01, 0, 4},
                                           RandomCase{40, 33, 1, 1, 0.05, 0, 5}, RandomCase{40, 33, 10, 10, 0.3, 0, 6},
                                           RandomCase{25, 40, 2.5, 1, 0.02, 0, 7}, RandomCase{25, 40, 1, 4, 0.02, 0, 8},
                                           RandomCase{50, 50, 1, 1, 0.002, 0, 9},
                                           RandomCase{50, 50, 30, 30, 0.01, 100, 10},
                                           RandomCase{37, 41, 1, 1, 0.0, 0, 11}));

// The compass direction to the one source at the centre of a 5 x 5 grid,
// by hand: clockwise from north, north 360, the source itself 0.
TEST(Direction, ByHandAroundOneSource) {
  struct Case {
    double cellWidth;
    int column, row;
    double expected;
  };
  // Row 0 is the northern edge, so from column 2, row 0 the source lies due south, 180. In the
  // wide-cell case the angle is about 116.6; counting cells instead of map units would give 135.
  const Case cases[] = {
      {1, 2, 2, 0.0},
      {1, 2, 0, 180.0},
      {1, 2, 4, 360.0},
      {1, 0, 2, 90.0},
      {1, 4, 2, 270.0},
      {1, 0, 0, 135.0},
      {1, 4, 4, 315.0},
      {1, 4, 0, 225.0},
      {1, 0, 4, 45.0},
      {1, 1, 0, std::atan2(1.0, -2.0) * 180 / M_PI},
      // Cells twice as wide as high: 4 east and 2 south of the cell.
      {2, 0, 0, std::atan2(4.0, -2.0) * 180 / M_PI},
  };
  for (const Case& k : cases) {
    const GridGeometry g{0.0, 5.0, k.cellWidth, 1.0, 5, 5};
    std::vector<std::uint8_t> mask(25, 0);
    // Row 2, column 2 is index 12, the middle of the 25 cells.
    mask[2 * 5 + 2] = 1;
    const DistanceRasters got = EuclideanDistance(g, mask, {0.0, true, 1});
    const std::size_t cell = static_cast<std::size_t>(k.row) * 5 + k.column;
    EXPECT_NEAR(got.direction[cell], k.expected, 1e-4) << k.column << "," << k.row;
    const double dx = (2 - k.column) * k.cellWidth, dy = (2 - k.row) * 1.0;
    EXPECT_NEAR(got.distance[cell], std::hypot(dx, dy), 1e-6);
  }
}

TEST(Direction, OnlyWhenAsked) {
  const GridGeometry g{0.0, 3.0, 1.0, 1.0, 3, 3};
  std::vector<std::uint8_t> mask(9, 0);
  mask[0] = 1;
  // Default options do not ask for directions, and the vector must then be empty, not filled with
  // kNoData.
  EXPECT_TRUE(EuclideanDistance(g, mask, {}).direction.empty());
}

// NaN has its own case because it compares false with everything, so a plain test for a negative
// maximum would let it through. The grid without columns comes with an empty mask, so the mask's
// size is not what is wrong there.
TEST(Distance, RefusesBadArguments) {
  const GridGeometry g{0.0, 3.0, 1.0, 1.0, 3, 3};
  std::vector<std::uint8_t> mask(9, 1), shortMask(8, 1);
  EXPECT_THROW(EuclideanDistance(g, shortMask, {}), std::invalid_argument);
  EXPECT_THROW(EuclideanDistance(g, mask, {-1.0, false, 1}), std::invalid_argument);
  EXPECT_THROW(EuclideanDistance(g, mask, {std::numeric_limits<double>::quiet_NaN(), false, 1}), std::invalid_argument);
  EXPECT_THROW(EuclideanDistance(GridGeometry{0, 0, 0.0, 1.0, 3, 3}, mask, {}), std::invalid_argument);
  EXPECT_THROW(EuclideanDistance(GridGeometry{0, 0, 1.0, 1.0, 0, 3}, {}, {}), std::invalid_argument);
}

// GDAL's proximity measures to a source cell it propagates from the
// neighbours; it can miss the nearest one, never find a nearer one, so it is
// an upper bound of the exact distance on the same grid, in map units.
TEST(Distance, NeverAboveGdalProximity) {
  GDALAllRegister();
  GDALDriverH mem = GDALGetDriverByName("MEM");
  ASSERT_NE(mem, nullptr);
  for (unsigned seed = 1; seed <= 40; ++seed) {
    // Odd seeds give about 18 sources in the 1776 cells, even seeds about 89. The cell size of 1
    // here goes unused; the grid below has cells of 3 units.
    const RandomCase k{48, 37, 1, 1, seed % 2 ? 0.01 : 0.05, 0, seed};
    const GridGeometry g{100.0, 200.0, 3.0, 3.0, k.columns, k.rows};
    std::vector<std::uint8_t> mask = RandomMask(k);
    // Guarantees one source, so each cell has a finite distance and kNoData never enters the
    // comparison.
    mask[0] = 1;
    GDALDatasetH src = GDALCreate(mem, "", g.columns, g.rows, 1, GDT_Byte, nullptr);
    GDALDatasetH dst = GDALCreate(mem, "", g.columns, g.rows, 1, GDT_Float32, nullptr);
    double gt[6];
    g.ToGeoTransform(gt);
    // DISTUNITS=GEO takes the cell size from the geotransform; without it a neighbouring cell
    // would not measure 3 units.
    GDALSetGeoTransform(src, gt);
    GDALSetGeoTransform(dst, gt);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(src, 1), GF_Write, 0, 0, g.columns, g.rows, mask.data(), g.columns, g.rows,
                           GDT_Byte, 0, 0),
              CE_None);
    const char* options[] = {"VALUES=1", "DISTUNITS=GEO", nullptr};
    ASSERT_EQ(GDALComputeProximity(GDALGetRasterBand(src, 1), GDALGetRasterBand(dst, 1), const_cast<char**>(options),
                                   nullptr, nullptr),
              CE_None);
    std::vector<float> gdal(g.CellCount());
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dst, 1), GF_Read, 0, 0, g.columns, g.rows, gdal.data(), g.columns, g.rows,
                           GDT_Float32, 0, 0),
              CE_None);
    // A MEM dataset's pixels go when it is closed, so the result had to be read before this.
    GDALClose(src);
    GDALClose(dst);
    const BruteForce bf = Nearest(g, mask);
    const DistanceRasters got = EuclideanDistance(g, mask, {});
    for (std::size_t i = 0; i < g.CellCount(); ++i) {
      EXPECT_NEAR(got.distance[i], bf.distance[i], 1e-4) << "seed " << seed << " cell " << i;
      EXPECT_LE(got.distance[i], gdal[i] + 1e-3) << "seed " << seed << " cell " << i;
    }
  }
}

// Line features burnt onto the grid: the distance is the exact distance to
// the burnt cells, and with every touched cell burnt it is within half a
// cell diagonal of the distance to the line itself.
TEST(LineSources, MatchBruteForceAndTheLines) {
  GDALAllRegister();
  const char* lines[] = {"LINESTRING (3.2 1.1, 27.9 18.4)", "LINESTRING (5 28, 12.5 21.25, 29 27)",
                         "MULTILINESTRING ((1 15, 9 15), (20 2, 20 9))"};
  const GridGeometry g{0.0, 30.0, 1.0, 1.0, 30, 30};
  for (bool allTouched : {false, true}) {
    std::vector<OGRGeometryH> geoms;
    for (const char* wkt : lines) {
      OGRGeometryH h = nullptr;
      // OGR moves the pointer it is given past the text it has parsed, so it gets a copy and
      // `lines` stays intact for the second pass.
      char* text = const_cast<char*>(wkt);
      ASSERT_EQ(OGR_G_CreateFromWkt(&text, nullptr, &h), OGRERR_NONE);
      geoms.push_back(h);
    }
    const std::vector<std::uint8_t> mask = RasterizeSources(g, geoms, allTouched);
    std::size_t burnt = 0;
    for (auto m : mask) burnt += m != 0;
    // Without this an empty mask would pass unnoticed, as the reference and the result would both
    // hold no distances.
    EXPECT_GT(burnt, 40u);
    ExpectMatchesBruteForce(g, mask, 0.0);
    const DistanceRasters got = EuclideanDistance(g, mask, {});
    // The bound needs each touched cell burnt. Any point of a line then lies in a burnt cell, at
    // most sqrt(0.5), about 0.707, from its centre, and each burnt cell's centre is as close to a
    // line, so the two distances differ by no more than that.
    if (allTouched) {
      for (int r = 0; r < g.rows; ++r) {
        for (int c = 0; c < g.columns; ++c) {
          OGRGeometryH pt = OGR_G_CreateGeometry(wkbPoint);
          OGR_G_SetPoint_2D(pt, 0, g.CenterX(c), g.CenterY(r));
          double nearest = std::numeric_limits<double>::infinity();
          for (OGRGeometryH l : geoms) nearest = std::min(nearest, OGR_G_Distance(pt, l));
          OGR_G_DestroyGeometry(pt);
          EXPECT_NEAR(got.distance[static_cast<std::size_t>(r) * g.columns + c], nearest, std::sqrt(0.5) + 1e-6)
              << c << "," << r;
        }
      }
    }
    for (OGRGeometryH h : geoms) OGR_G_DestroyGeometry(h);
  }
}

// A null geometry handle must be skipped without an error, and a mask without sources must give
// kNoData everywhere rather than 0 or infinity.
TEST(LineSources, NoGeometryNoSource) {
  const GridGeometry g{0.0, 4.0, 1.0, 1.0, 4, 4};
  std::vector<OGRGeometryH> none{nullptr};
  const auto mask = RasterizeSources(g, none);
  EXPECT_EQ(mask, std::vector<std::uint8_t>(16, 0));
  for (float d : EuclideanDistance(g, mask, {}).distance) EXPECT_EQ(d, kNoData);
}

}  // namespace
}  // namespace ka::toolkernels
