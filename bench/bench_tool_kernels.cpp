// The distance and interpolation kernels beside GDAL doing the same work in
// the same run: the distance transform of a source band into a distance band
// against GDALComputeProximity on the same MEM bands; inverse distance
// weighting against GDALGridCreate's inverse distance to a power with the
// nearest-neighbour search, for the same points, radius and grid (GDAL on
// one thread, as the kernel here); the local spline per cell at 10^4, 10^5
// and 10^6 cells with the point density held, beside the nearest-point
// search alone that every cell needs. Items are cells.
#include <benchmark/benchmark.h>
#include <cpl_conv.h>
#include <gdal.h>
#include <gdal_alg.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "host/toolkernels/euclidean_distance.h"
#include "host/toolkernels/inverse_distance.h"
#include "host/toolkernels/local_spline.h"

namespace {

using namespace ka::toolkernels;

void Cells(benchmark::State& state, std::size_t cells) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cells));
  state.counters["s/cell"] = benchmark::Counter(
      static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A square grid of side n, a source cell in a thousand and one row of
// sources, as a MEM Byte band; the distance band beside it.
struct DistanceBands {
  explicit DistanceBands(int n) : grid{0.0, 30.0 * n, 30.0, 30.0, n, n} {
    GDALAllRegister();
    GDALDriverH mem = GDALGetDriverByName("MEM");
    src = GDALCreate(mem, "", n, n, 1, GDT_Byte, nullptr);
    dst = GDALCreate(mem, "", n, n, 1, GDT_Float32, nullptr);
    if (!src || !dst) std::exit(1);
    double gt[6];
    grid.ToGeoTransform(gt);
    GDALSetGeoTransform(src, gt);
    GDALSetGeoTransform(dst, gt);
    std::vector<std::uint8_t> mask(grid.CellCount(), 0);
    std::mt19937 rng(1);
    std::bernoulli_distribution pick(0.001);
    for (auto& m : mask) m = pick(rng);
    for (int c = n / 4; c < 3 * n / 4; ++c) mask[static_cast<std::size_t>(n / 3) * n + c] = 1;
    if (GDALRasterIO(GDALGetRasterBand(src, 1), GF_Write, 0, 0, n, n, mask.data(), n, n, GDT_Byte, 0, 0) != CE_None)
      std::exit(1);
  }
  ~DistanceBands() {
    GDALClose(src);
    GDALClose(dst);
  }
  GridGeometry grid;
  GDALDatasetH src = nullptr, dst = nullptr;
};

// Read the sources, transform, write the distances: what a distance tool
// does between opening and closing its rasters.
void BM_Distance(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DistanceBands bands(n);
  std::vector<std::uint8_t> mask(bands.grid.CellCount());
  for (auto _ : state) {
    if (GDALRasterIO(GDALGetRasterBand(bands.src, 1), GF_Read, 0, 0, n, n, mask.data(), n, n, GDT_Byte, 0, 0) !=
        CE_None)
      std::exit(1);
    DistanceRasters out = EuclideanDistance(bands.grid, mask, {});
    if (GDALRasterIO(GDALGetRasterBand(bands.dst, 1), GF_Write, 0, 0, n, n, out.distance.data(), n, n, GDT_Float32, 0,
                     0) != CE_None)
      std::exit(1);
  }
  Cells(state, bands.grid.CellCount());
}

void BM_GdalProximity(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DistanceBands bands(n);
  const char* options[] = {"VALUES=1", "DISTUNITS=GEO", nullptr};
  for (auto _ : state) {
    if (GDALComputeProximity(GDALGetRasterBand(bands.src, 1), GDALGetRasterBand(bands.dst, 1),
                             const_cast<char**>(options), nullptr, nullptr) != CE_None)
      std::exit(1);
  }
  Cells(state, bands.grid.CellCount());
}

// 20 000 points over a 500 x 500 grid of 10 m cells: about 12 points in
// the fixed radius of 69 m.
struct IdwData {
  IdwData() : grid{0.0, 5000.0, 10.0, 10.0, 500, 500} {
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(0.0, 5000.0), uz(0.0, 1000.0);
    for (int i = 0; i < 20000; ++i) {
      points.push_back({u(rng), u(rng), uz(rng)});
      x.push_back(points.back().x), y.push_back(points.back().y), z.push_back(points.back().z);
    }
  }
  GridGeometry grid;
  std::vector<ScatterPoint> points;
  std::vector<double> x, y, z;
};

const IdwData& Idw() {
  static const IdwData data;
  return data;
}

constexpr double kFixedRadius = 69.0, kVariableMax = 100.0;

void BM_Idw(benchmark::State& state) {
  const IdwData& d = Idw();
  const SearchRadius radius =
      state.range(0) == 0 ? SearchRadius::Fixed(kFixedRadius) : SearchRadius::Variable(12, kVariableMax);
  for (auto _ : state) {
    std::vector<float> out = InverseDistanceWeighting(d.grid, d.points, {2.0, radius, {}, 1});
    benchmark::DoNotOptimize(out.data());
  }
  Cells(state, d.grid.CellCount());
}

void BM_GdalGridIdw(benchmark::State& state) {
  const IdwData& d = Idw();
  GDALGridInverseDistanceToAPowerNearestNeighborOptions opt{};
  opt.nSizeOfStructure = sizeof(opt);
  opt.dfPower = 2.0;
  opt.dfRadius = state.range(0) == 0 ? kFixedRadius : kVariableMax;
  opt.nMaxPoints = state.range(0) == 0 ? 100000 : 12;
  opt.dfNoDataValue = kNoData;
  const GridGeometry& g = d.grid;
  std::vector<float> out(g.CellCount());
  for (auto _ : state) {
    if (GDALGridCreate(GGA_InverseDistanceToAPowerNearestNeighbor, &opt, static_cast<GUInt32>(d.x.size()), d.x.data(),
                       d.y.data(), d.z.data(), g.originX, g.originX + g.columns * g.cellWidth, g.originY,
                       g.originY - g.rows * g.cellHeight, static_cast<GUInt32>(g.columns), static_cast<GUInt32>(g.rows),
                       GDT_Float32, out.data(), nullptr, nullptr) != CE_None)
      std::exit(1);
    benchmark::DoNotOptimize(out.data());
  }
  Cells(state, g.CellCount());
}

// range(0) cells on a square-ish grid of 10 m cells, one point per hundred
// cells over the grid and a margin of 300 m about it, so that every size
// has data all round its cells (without the margin the small grids have
// more cells near the data's edge, where the nearest points change less
// often from cell to cell: 0.32 solves a cell at 10^4 against 0.41 at 10^6).
struct SplineData {
  explicit SplineData(std::int64_t cells) {
    const int side = static_cast<int>(std::sqrt(static_cast<double>(cells)));
    grid = {0.0, 10.0 * side, 10.0, 10.0, side, static_cast<int>(cells / side)};
    const double margin = 300.0, w = 10.0 * grid.columns + 2 * margin, h = 10.0 * grid.rows + 2 * margin;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> ux(-margin, w - margin), uy(-margin, h - margin);
    const auto n = static_cast<std::int64_t>(w * h / (100.0 * 100.0));
    for (std::int64_t i = 0; i < n; ++i) {
      const double px = ux(rng), py = uy(rng);
      points.push_back({px, py, 100.0 * std::sin(px / 300.0) + py / 50.0});
    }
  }
  GridGeometry grid;
  std::vector<ScatterPoint> points;
};

void BM_Spline(benchmark::State& state) {
  SplineData d(state.range(0));
  const SplineType type = state.range(1) == 0 ? SplineType::kRegularized : SplineType::kTension;
  for (auto _ : state) {
    std::vector<float> out = LocalSpline(d.grid, d.points, {type, 0.1, 12, 1});
    benchmark::DoNotOptimize(out.data());
  }
  Cells(state, d.grid.CellCount());
}

// The floor of the spline's per-cell cost: the 12 nearest points of every
// cell centre.
void BM_NearestTwelve(benchmark::State& state) {
  SplineData d(state.range(0));
  const PointIndex index(d.points);
  std::vector<Neighbour> near;
  for (auto _ : state) {
    double sum = 0;
    for (int r = 0; r < d.grid.rows; ++r)
      for (int c = 0; c < d.grid.columns; ++c) {
        index.Nearest(d.grid.CenterX(c), d.grid.CenterY(r), 12, std::numeric_limits<double>::infinity(), near);
        sum += near.back().distance2;
      }
    benchmark::DoNotOptimize(sum);
  }
  Cells(state, d.grid.CellCount());
}

BENCHMARK(BM_Distance)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdalProximity)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
// 0: fixed radius; 1: the 12 nearest within a maximum distance.
BENCHMARK(BM_Idw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdalGridIdw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Cells, then 0 regularized or 1 tension.
BENCHMARK(BM_Spline)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestTwelve)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // GDAL's grid runs on every core unless told otherwise; both sides here
  // run on one.
  CPLSetConfigOption("GDAL_NUM_THREADS", "1");
  GDALAllRegister();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
