// The value-count list of a large raster, beside the best plain reader of
// the same work in the same run.
//
// ValueCountList of a 10000 by 10000 raster counts a sample of 4000 cells a
// side: 4000 of the rows, and in each 4000 of the columns, each the cell
// under the centre of a sample cell. Its reference is a bare GDAL loop over
// the same sample in the band's own type: the blocks that hold the sampled
// rows read into one buffer kept for the whole loop (or, second reference,
// each sampled row read whole with RasterIO), the same columns picked and
// counted, whole numbers into an array indexed by value, reals into the 256
// equal bins between the band's statistics. Int16 (striped and tiled),
// Float32 and Byte GeoTIFFs with NoData, each with statistics, made once in
// a temporary folder.
//
// Also timed: the list of a 16-bit raster beside GDAL's own histogram of
// every cell, on 10000 and 4000 cells a side (the 4000 one ValueCountList
// reads whole, cell for cell like GDAL). Every case opens its file afresh in
// every iteration, so that none keeps blocks from the last.
//
//   taskset -c 5 build/bin/bench_util --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <cpl_conv.h>
#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "interfaces/ka_utility.h"
#include "interfaces/kalmeno_ids.h"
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
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path_.c_str(), side, side, 1, GDT_UInt16, nullptr);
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
      if (GDALRasterIO(band, GF_Write, 0, r, side, 1, row.data(), side, 1, GDT_UInt16, 0, 0) != CE_None) std::exit(1);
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

// ---- The sample in the band's own type ---------------------------------------------

// Smooth terrain-like cells with NoData on a diagonal grid, per pixel type:
// Int16 heights from -500 to about 2600 (NoData -32768), Float32 heights
// in metres with fractions (NoData -9999), Byte classes 0 to 246 (NoData
// 255).
double SampleCell(GDALDataType type, int c, int r) {
  const bool none = (c + r) % 1009 == 0;
  switch (type) {
    case GDT_Int16:
      return none ? -32768 : (c / 7 + r / 5) % 3000 + (c * 31 + r * 17) % 97 - 500;
    case GDT_Float32:
      return none ? -9999 : ((c / 7 + r / 5) % 3000 + (c * 31 + r * 17) % 97 * 0.01) * 0.5 - 120.25;
    default:
      return none ? 255 : (c / 13 + r / 11) % 25 * 10 + (c * 3 + r) % 7;
  }
}

double SampleNoData(GDALDataType type) { return type == GDT_Int16 ? -32768 : type == GDT_Float32 ? -9999 : 255; }

// A 10000 by 10000 GeoTIFF of one of the types, striped (GDAL's default)
// or in tiles of 256, with its statistics stored.
class SampleRaster {
 public:
  SampleRaster(GDALDataType type, bool tiled) : type_(type) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kalmeno-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::exit(1);
    dir_ = pattern;
    path_ = (dir_ / (std::string(GDALGetDataTypeName(type)) + (tiled ? "-tiled" : "") + ".tif")).string();
    GDALAllRegister();
    const char* tiles[] = {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", nullptr};
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path_.c_str(), kSide, kSide, 1, type,
                                 tiled ? const_cast<char**>(tiles) : nullptr);
    if (!ds) std::exit(1);
    double gt[6] = {500000, 10, 0, 4000000, 0, -10};
    GDALSetGeoTransform(ds, gt);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    const double nd = SampleNoData(type);
    GDALSetRasterNoDataValue(band, nd);
    std::vector<double> row(static_cast<std::size_t>(kSide));
    double lo = 0, hi = 0, sum = 0, squares = 0;
    std::int64_t n = 0;
    for (int r = 0; r < kSide; ++r) {
      for (int c = 0; c < kSide; ++c) {
        const double v = SampleCell(type, c, r);
        row[static_cast<std::size_t>(c)] = v;
        if (v == nd) continue;
        const double stored = type == GDT_Float32 ? static_cast<float>(v) : v;
        lo = n == 0 ? stored : std::min(lo, stored);
        hi = n == 0 ? stored : std::max(hi, stored);
        sum += stored;
        squares += stored * stored;
        ++n;
      }
      if (GDALRasterIO(band, GF_Write, 0, r, kSide, 1, row.data(), kSide, 1, GDT_Float64, 0, 0) != CE_None)
        std::exit(1);
    }
    const double mean = sum / static_cast<double>(n);
    const double variance = std::max(squares / static_cast<double>(n) - mean * mean, 0.0);
    GDALSetRasterStatistics(band, lo, hi, mean, std::sqrt(variance));
    GDALClose(ds);
    min_ = lo;
    max_ = hi;
  }
  ~SampleRaster() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& Path() const { return path_; }
  GDALDataType Type() const { return type_; }
  double Min() const { return min_; }
  double Max() const { return max_; }

 private:
  GDALDataType type_;
  std::filesystem::path dir_;
  std::string path_;
  double min_ = 0, max_ = 0;
};

enum SampleKind { kInt16, kInt16Tiled, kFloat32, kByte };

// Each raster is written the first time a case needs it.
const SampleRaster& SampleOf(SampleKind kind) {
  switch (kind) {
    case kInt16: {
      static SampleRaster r(GDT_Int16, false);
      return r;
    }
    case kInt16Tiled: {
      static SampleRaster r(GDT_Int16, true);
      return r;
    }
    case kFloat32: {
      static SampleRaster r(GDT_Float32, false);
      return r;
    }
    default: {
      static SampleRaster r(GDT_Byte, true);
      return r;
    }
  }
}

// The source cell under the centre of each of the 4000 sample cells along
// a side of 10000 cells.
std::vector<int> SamplePicks() {
  std::vector<int> picks(static_cast<std::size_t>(kSamplingLimit));
  const double step = double(kSide) / kSamplingLimit;
  for (int i = 0; i < kSamplingLimit; ++i)
    picks[static_cast<std::size_t>(i)] = std::min(static_cast<int>(std::floor((i + 0.5) * step)), kSide - 1);
  return picks;
}

// Whole numbers of 8 or 16 bits: one counter per bit pattern.
template <class T>
struct IndexCounts {
  using Bits = std::make_unsigned_t<T>;
  std::vector<std::uint64_t> counts = std::vector<std::uint64_t>(std::size_t(1) << (8 * sizeof(T)));
  void Reset() { std::fill(counts.begin(), counts.end(), 0); }
  void Add(const T* line, const std::size_t* offsets, std::size_t n) {
    std::uint64_t* c = counts.data();
    for (std::size_t i = 0; i < n; ++i) ++c[static_cast<Bits>(line[offsets[i]])];
  }
  const void* Data() const { return counts.data(); }
};

// Reals: 256 equal bins between the statistics, NoData and NaN left out.
struct BinCounts {
  double lower = 0, upper = 0, scale = 0, noData = 0;
  std::vector<std::uint64_t> counts = std::vector<std::uint64_t>(256);
  BinCounts(double min, double max, double nd) : noData(nd) {
    const double half = (max - min) / 255 / 2;
    lower = min - half;
    upper = max + half;
    scale = 256 / (upper - lower);
  }
  void Reset() { std::fill(counts.begin(), counts.end(), 0); }
  template <class T>
  void Add(const T* line, const std::size_t* offsets, std::size_t n) {
    std::uint64_t* c = counts.data();
    const double lo = lower, hi = upper, k = scale, nd = noData;
    for (std::size_t i = 0; i < n; ++i) {
      const double v = static_cast<double>(line[offsets[i]]);
      if (v == nd || !(v >= lo && v <= hi)) continue;
      ++c[static_cast<std::size_t>(std::min(static_cast<int>((v - lo) * k), 255))];
    }
  }
  const void* Data() const { return counts.data(); }
};

// The blocks that hold each sampled row, read straight into one buffer of
// a block row kept for the whole loop; the sampled cells picked from it.
template <class T, class Counts>
bool ReadSampleBlocks(GDALRasterBandH band, GDALDataType, const std::vector<int>& picks, Counts& counts) {
  int bx = 0, by = 0;
  GDALGetBlockSize(band, &bx, &by);
  const int across = (kSide + bx - 1) / bx;
  const std::size_t blockCells = static_cast<std::size_t>(bx) * static_cast<std::size_t>(by);
  static thread_local std::vector<T> buffer;
  buffer.resize(blockCells * static_cast<std::size_t>(across));
  std::vector<std::size_t> offsets(picks.size());
  for (std::size_t c = 0; c < picks.size(); ++c)
    offsets[c] = static_cast<std::size_t>(picks[c] / bx) * blockCells + static_cast<std::size_t>(picks[c] % bx);
  int loaded = -1;
  for (int sy : picks) {
    const int blockRow = sy / by;
    if (blockRow != loaded) {
      for (int b = 0; b < across; ++b)
        if (GDALReadBlock(band, b, blockRow, buffer.data() + blockCells * static_cast<std::size_t>(b)) != CE_None)
          return false;
      loaded = blockRow;
    }
    const T* line = buffer.data() + static_cast<std::size_t>(sy % by) * static_cast<std::size_t>(bx);
    counts.Add(line, offsets.data(), offsets.size());
  }
  return true;
}

// Each sampled row read whole with RasterIO in the band's own type.
template <class T, class Counts>
bool ReadSampleRows(GDALRasterBandH band, GDALDataType type, const std::vector<int>& picks, Counts& counts) {
  static thread_local std::vector<T> row;
  row.resize(static_cast<std::size_t>(kSide));
  const std::vector<std::size_t> offsets(picks.begin(), picks.end());
  for (int sy : picks) {
    if (GDALRasterIO(band, GF_Read, 0, sy, kSide, 1, row.data(), kSide, 1, type, 0, 0) != CE_None) return false;
    counts.Add(row.data(), offsets.data(), offsets.size());
  }
  return true;
}

template <class T, class Counts>
void BareSample(benchmark::State& state, const SampleRaster& raster, bool blocks, Counts counts) {
  const std::vector<int> picks = SamplePicks();
  for (auto _ : state) {
    counts.Reset();
    GDALDatasetH ds = GDALOpen(raster.Path().c_str(), GA_ReadOnly);
    if (!ds) {
      state.SkipWithError("cannot open the raster");
      return;
    }
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    const bool read = blocks ? ReadSampleBlocks<T>(band, raster.Type(), picks, counts)
                             : ReadSampleRows<T>(band, raster.Type(), picks, counts);
    GDALClose(ds);
    if (!read) {
      state.SkipWithError("cannot read the raster");
      return;
    }
    benchmark::DoNotOptimize(counts.Data());
  }
  state.counters["cells"] = double(kSamplingLimit) * kSamplingLimit;
}

void BareSampleOf(benchmark::State& state, SampleKind kind, bool blocks) {
  const SampleRaster& raster = SampleOf(kind);
  switch (raster.Type()) {
    case GDT_Int16:
      return BareSample<std::int16_t>(state, raster, blocks, IndexCounts<std::int16_t>{});
    case GDT_Byte:
      return BareSample<std::uint8_t>(state, raster, blocks, IndexCounts<std::uint8_t>{});
    default:
      return BareSample<float>(state, raster, blocks,
                               BinCounts(raster.Min(), raster.Max(), SampleNoData(raster.Type())));
  }
}

void BM_BareSampleBlocks(benchmark::State& state, SampleKind kind) { BareSampleOf(state, kind, true); }
void BM_BareSampleRows(benchmark::State& state, SampleKind kind) { BareSampleOf(state, kind, false); }

void BM_SampledValueCountList(benchmark::State& state, SampleKind kind) {
  const ka::Bstr path = ka::Bstr::FromUtf8(SampleOf(kind).Path());
  IGPKaUtilPS* util = Util();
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
    if (FAILED(util->ValueCountList(raster.Get(), nullptr, field.Get(), &resampled, table.Put(), list.Put())) ||
        !resampled) {
      state.SkipWithError("ValueCountList failed or did not sample");
      return;
    }
    list->get_Count(&entries);
    benchmark::DoNotOptimize(entries);
  }
  state.counters["values"] = entries;
}

// Each case on each raster: the list, then its two references.
const bool kSampleCases = [] {
  struct Case {
    const char* name;
    SampleKind kind;
  };
  const Case cases[] = {{"int16", kInt16}, {"int16_tiled", kInt16Tiled}, {"float32", kFloat32}, {"byte_tiled", kByte}};
  using Fn = void (*)(benchmark::State&, SampleKind);
  const std::pair<const char*, Fn> programs[] = {{"BM_SampledValueCountList/", BM_SampledValueCountList},
                                                 {"BM_BareSampleBlocks/", BM_BareSampleBlocks},
                                                 {"BM_BareSampleRows/", BM_BareSampleRows}};
  for (const auto& [prefix, fn] : programs)
    for (const Case& c : cases)
      benchmark::RegisterBenchmark((std::string(prefix) + c.name).c_str(), fn, c.kind)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  return true;
}();

BENCHMARK(BM_ValueCountList)->Arg(kSide)->Arg(kSamplingLimit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GdalHistogram)->Arg(kSide)->Arg(kSamplingLimit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
