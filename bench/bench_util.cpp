// The value-count list of a large raster, beside GDAL's own histogram of the
// same band in the same run: a 10000 by 10000 16-bit GeoTIFF with
// statistics, made once in a temporary folder. ValueCountList counts a
// sample of 4000 cells a side; GDAL reads every cell. A raster of 4000
// cells a side, which both read whole, shows the cost per cell. Both open
// the file afresh in every iteration, so neither keeps blocks from the last.
#include <benchmark/benchmark.h>
#include <cpl_conv.h>
#include <gdal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "framework/ka_utility.h"
#include "framework/kalmeno_ids.h"
#include "platform/bstr.h"
#include "platform/creation.h"

namespace {

constexpr int kSide = 10000;

// The utility object, made once; it goes before the library does.
IGPKaUtilPS* Util() {
  static const ka::ComPtr<IGPKaUtilPS> util = ka::bench::Lib().Need<IGPKaUtilPS>(CLSID_GPKaUtil);
  return util.Get();
}

// The raster: smooth terrain-like values over 0..~3100 with some NoData,
// written row by row, then its statistics computed and stored.
class BigRaster {
 public:
  explicit BigRaster(int side) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kalmeno-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::exit(1);
    dir_ = pattern;
    path_ = (dir_ / ("uint16-" + std::to_string(side) + ".tif")).string();
    GDALAllRegister();
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("GTiff"), path_.c_str(), side, side, 1, GDT_UInt16, nullptr);
    if (!ds) std::exit(1);
    double gt[6] = {500000, 10, 0, 4000000, 0, -10};
    GDALSetGeoTransform(ds, gt);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    GDALSetRasterNoDataValue(band, 65535);
    std::vector<std::uint16_t> row(static_cast<std::size_t>(side));
    for (int r = 0; r < side; ++r) {
      for (int c = 0; c < side; ++c) {
        const int v = (c / 7 + r / 5) % 3000 + (c * 31 + r * 17) % 97;
        row[static_cast<std::size_t>(c)] = (c + r) % 1009 == 0 ? 65535 : static_cast<std::uint16_t>(v);
      }
      if (GDALRasterIO(band, GF_Write, 0, r, side, 1, row.data(), side, 1, GDT_UInt16, 0, 0) != CE_None)
        std::exit(1);
    }
    GDALComputeRasterStatistics(band, FALSE, &min_, &max_, &mean_, &std_, nullptr, nullptr);
    GDALClose(ds);
  }
  ~BigRaster() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& Path() const { return path_; }
  double Min() const { return min_; }
  double Max() const { return max_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
  double min_ = 0, max_ = 0, mean_ = 0, std_ = 0;
};

// The 10000-cell raster of the comparison, and one of 4000 cells a side,
// which ValueCountList reads whole, cell for cell like GDAL.
const BigRaster& Raster(int side) {
  static BigRaster large(kSide);
  static BigRaster limit(kSamplingLimit);
  return side == kSide ? large : limit;
}

void BM_ValueCountList(benchmark::State& state) {
  const BigRaster& big = Raster(static_cast<int>(state.range(0)));
  IGPKaUtilPS* util = Util();
  const ka::Bstr path = ka::Bstr::FromUtf8(big.Path());
  const ka::Bstr field(u"Value");
  LONG entries = 0;
  for (auto _ : state) {
    ka::ComPtr<IRasterDataset> dataset;
    ka::ComPtr<IRaster> raster;
    if (FAILED(ka::CreateAndRun(CLSID_RasterDataset, &dataset)) || FAILED(dataset->Open(path.Get())) ||
        FAILED(dataset->CreateRaster(raster.Put()))) {
      state.SkipWithError("cannot open the raster");
      return;
    }
    VARIANT_BOOL resampled = VARIANT_FALSE;
    ka::ComPtr<IUnknown> table;
    ka::ComPtr<IValueCountList> list;
    if (FAILED(util->ValueCountList(raster.Get(), nullptr, field.Get(), &resampled, table.Put(), list.Put()))) {
      state.SkipWithError("ValueCountList failed");
      return;
    }
    list->get_Count(&entries);
    benchmark::DoNotOptimize(entries);
  }
  state.counters["values"] = entries;
}

void BM_GdalHistogram(benchmark::State& state) {
  const BigRaster& big = Raster(static_cast<int>(state.range(0)));
  // One bucket per whole value between the statistics, as the list has.
  const int buckets = static_cast<int>(big.Max() - big.Min()) + 1;
  std::vector<GUIntBig> counts(static_cast<std::size_t>(buckets));
  // GDAL would keep the histogram beside the file and answer later calls
  // from there; every iteration must count the cells.
  CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "NO");
  for (auto _ : state) {
    GDALDatasetH ds = GDALOpen(big.Path().c_str(), GA_ReadOnly);
    if (!ds) {
      CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
      state.SkipWithError("cannot open the raster");
      return;
    }
    CPLErr err = GDALGetRasterHistogramEx(GDALGetRasterBand(ds, 1), big.Min() - 0.5, big.Max() + 0.5, buckets,
                                          counts.data(), FALSE, FALSE, nullptr, nullptr);
    GDALClose(ds);
    if (err != CE_None) {
      CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
      state.SkipWithError("GDAL's histogram failed");
      return;
    }
    benchmark::DoNotOptimize(counts.data());
  }
  CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
  state.counters["buckets"] = buckets;
}

BENCHMARK(BM_ValueCountList)->Arg(kSide)->Arg(kSamplingLimit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalHistogram)->Arg(kSide)->Arg(kSamplingLimit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
