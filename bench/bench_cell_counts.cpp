// Exact value counts of a 10000 by 10000 Int16 GeoTIFF, beside the best
// plain loop for the same work in the same run: the band read through GDAL
// in strips of whole blocks, in its own type, each cell counted into an
// array of 65536 counters. Both open the file afresh in every iteration.
// The raster is made once in a temporary folder (smooth terrain-like values
// with negative ones and some NoData); bench/numpy_unique.py times
// numpy.unique on a file made the same way.
//
//   taskset -c 2 build/bin/bench_cell_counts --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <gdal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "framework/raster_services.h"
#include "platform/bstr.h"
#include "platform/creation.h"

namespace {

constexpr int kSide = 10000;

class Int16Raster {
 public:
  Int16Raster() {
    const char* keep = std::getenv("KALMENO_BENCH_RASTER");
    if (keep && *keep && std::filesystem::exists(keep)) {
      path_ = keep;
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "kalmeno-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::exit(1);
    dir_ = pattern;
    path_ = (dir_ / "int16-10000.tif").string();
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path_.c_str(), kSide, kSide, 1, GDT_Int16, nullptr);
    if (!ds) std::exit(1);
    double gt[6] = {500000, 10, 0, 4000000, 0, -10};
    GDALSetGeoTransform(ds, gt);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    GDALSetRasterNoDataValue(band, -32768);
    std::vector<std::int16_t> row(static_cast<std::size_t>(kSide));
    for (int r = 0; r < kSide; ++r) {
      for (int c = 0; c < kSide; ++c) {
        const int v = (c / 7 + r / 5) % 3000 + (c * 31 + r * 17) % 97 - 500;
        row[static_cast<std::size_t>(c)] = (c + r) % 1009 == 0 ? -32768 : static_cast<std::int16_t>(v);
      }
      if (GDALRasterIO(band, GF_Write, 0, r, kSide, 1, row.data(), kSide, 1, GDT_Int16, 0, 0) != CE_None) std::exit(1);
    }
    GDALClose(ds);
  }
  ~Int16Raster() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

const Int16Raster& Raster() {
  static Int16Raster raster;
  return raster;
}

// The plain loop: strips of whole blocks, read as Int16, counted.
void BM_BareGdalLoop(benchmark::State& state) {
  const std::string& path = Raster().Path();
  std::vector<std::uint64_t> counts(65536);
  std::int64_t distinct = 0;
  for (auto _ : state) {
    std::fill(counts.begin(), counts.end(), 0);
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!ds) {
      state.SkipWithError("cannot open the raster");
      return;
    }
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    int bx = 0, by = 0;
    GDALGetBlockSize(band, &bx, &by);
    const int strip = std::max(1, (16 << 20) / (kSide * 2) / std::max(by, 1) * std::max(by, 1));
    std::vector<std::int16_t> buffer(static_cast<std::size_t>(strip) * kSide);
    for (int r0 = 0; r0 < kSide; r0 += strip) {
      const int n = std::min(strip, kSide - r0);
      if (GDALRasterIO(band, GF_Read, 0, r0, kSide, n, buffer.data(), kSide, n, GDT_Int16, 0, 0) != CE_None) {
        state.SkipWithError("cannot read the raster");
        GDALClose(ds);
        return;
      }
      const std::size_t cells = static_cast<std::size_t>(n) * kSide;
      for (std::size_t i = 0; i < cells; ++i) ++counts[static_cast<std::uint16_t>(buffer[i])];
    }
    GDALClose(ds);
    distinct = std::count_if(counts.begin(), counts.end(), [](std::uint64_t c) { return c != 0; });
    benchmark::DoNotOptimize(counts.data());
  }
  state.counters["values"] = static_cast<double>(distinct);
}

// The host's exact count, as `kalmeno values --exact` asks it.
void BM_HostExactCount(benchmark::State& state) {
  ka::bench::Lib();  // the host's classes come with the library's load
  const ka::Bstr path = ka::Bstr::FromUtf8(Raster().Path());
  LONG entries = 0;
  for (auto _ : state) {
    ka::ComPtr<IRasterDataset> dataset;
    ka::ComPtr<IRaster> raster;
    ka::ComPtr<IRasterBand> band;
    if (FAILED(ka::CreateAndRun(CLSID_RasterDataset, &dataset)) || FAILED(dataset->Open(path.Get())) ||
        FAILED(dataset->CreateRaster(raster.Put()))) {
      state.SkipWithError("cannot open the raster");
      return;
    }
    auto bands = raster.As<IRasterBandCollection>();
    if (!bands || FAILED(bands->GetBand(0, band.Put()))) {
      state.SkipWithError("no band");
      return;
    }
    auto counts = band.As<IRasterBandCellCounts>();
    ka::ComPtr<IValueCountList> list;
    std::int64_t noData = 0;
    if (!counts || FAILED(counts->CountValues(list.Put(), &noData))) {
      state.SkipWithError("CountValues failed");
      return;
    }
    list->get_Count(&entries);
    benchmark::DoNotOptimize(entries);
  }
  state.counters["values"] = entries;
}

BENCHMARK(BM_BareGdalLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostExactCount)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
