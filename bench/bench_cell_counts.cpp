// Exact value counts of a 10000 by 10000 Int16 GeoTIFF, beside the best
// plain loop for the same work in the same run: the band read through GDAL
// in strips of whole blocks, in its own type, each cell counted into an
// array of 65536 counters. Both open the file afresh in every iteration.
// The raster is made once in a temporary folder (smooth terrain-like values
// with negative ones and some NoData); bench/numpy_unique.py times
// numpy.unique on a file made the same way.
//
// The threaded cases count two DEFLATE files the same way on 1, 2, 4 and 8
// threads (/threads:N): striped, and in tiles of 256 holding values of real
// entropy. The floor there is a bare block loop on as many threads, each
// with a dataset handle of its own, taking blocks in turn
// (BM_BareBlocks); the host's count runs with the same number of threads
// (BM_HostBlocks). bench/count_blocks.cpp is the same floor as a whole
// process, for `kalmeno values --exact --threads N`.
//
//   taskset -c 2 build/bin/bench_cell_counts --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <gdal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "framework/raster_services.h"
#include "platform/bstr.h"
#include "platform/creation.h"

namespace {

constexpr int kSide = 10000;

// How the file is laid out: plain strips, DEFLATE strips, DEFLATE tiles of
// 256 holding values of real entropy.
enum class Layout { kPlain, kStripedDeflate, kTiledEntropy };

class Int16Raster {
 public:
  explicit Int16Raster(Layout layout = Layout::kPlain) {
    const char* keep = std::getenv(layout == Layout::kPlain            ? "KALMENO_BENCH_RASTER"
                                   : layout == Layout::kStripedDeflate ? "KALMENO_BENCH_RASTER_STRIPED"
                                                                       : "KALMENO_BENCH_RASTER_TILED");
    if (keep && *keep && std::filesystem::exists(keep)) {
      path_ = keep;
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "kalmeno-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::exit(1);
    dir_ = pattern;
    path_ = (dir_ / "int16-10000.tif").string();
    GDALAllRegister();
    const char* deflate[] = {"COMPRESS=DEFLATE", nullptr};
    const char* tiled[] = {"COMPRESS=DEFLATE", "TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", nullptr};
    char** options = layout == Layout::kPlain            ? nullptr
                     : layout == Layout::kStripedDeflate ? const_cast<char**>(deflate)
                                                         : const_cast<char**>(tiled);
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path_.c_str(), kSide, kSide, 1, GDT_Int16, options);
    if (!ds) std::exit(1);
    double gt[6] = {500000, 10, 0, 4000000, 0, -10};
    GDALSetGeoTransform(ds, gt);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    GDALSetRasterNoDataValue(band, -32768);
    std::vector<std::int16_t> row(static_cast<std::size_t>(kSide));
    std::uint64_t random = 0x9E3779B97F4A7C15ull;
    for (int r = 0; r < kSide; ++r) {
      for (int c = 0; c < kSide; ++c) {
        int v = (c / 7 + r / 5) % 3000 + (c * 31 + r * 17) % 97 - 500;
        if (layout == Layout::kTiledEntropy) {
          random ^= random << 13;
          random ^= random >> 7;
          random ^= random << 17;
          v = static_cast<int>(random % 20000) - 4000;
        }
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
const Int16Raster& StripedDeflate() {
  static Int16Raster raster(Layout::kStripedDeflate);
  return raster;
}
const Int16Raster& TiledEntropy() {
  static Int16Raster raster(Layout::kTiledEntropy);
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

// The floor on N threads: every block read straight from the driver, the
// blocks taken in turn, one dataset handle per thread, counts added up.
void BareBlocks(benchmark::State& state, const Int16Raster& (*raster)()) {
  const std::string& path = raster().Path();
  const int threads = static_cast<int>(state.range(0));
  std::int64_t distinct = 0;
  for (auto _ : state) {
    std::vector<GDALDatasetH> handles(static_cast<std::size_t>(threads), nullptr);
    std::vector<std::vector<std::uint64_t>> counts(static_cast<std::size_t>(threads),
                                                   std::vector<std::uint64_t>(65536, 0));
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&](int t) {
      GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
      if (!ds) {
        failed = true;
        return;
      }
      GDALRasterBandH band = GDALGetRasterBand(ds, 1);
      int bx = 0, by = 0;
      GDALGetBlockSize(band, &bx, &by);
      const int across = (kSide + bx - 1) / bx;
      const std::int64_t total = static_cast<std::int64_t>(across) * ((kSide + by - 1) / by);
      std::vector<std::uint16_t> block(static_cast<std::size_t>(bx) * static_cast<std::size_t>(by));
      std::uint64_t* c = counts[static_cast<std::size_t>(t)].data();
      for (std::int64_t i; (i = next.fetch_add(1)) < total;) {
        const int col = static_cast<int>(i % across), row = static_cast<int>(i / across);
        if (GDALReadBlock(band, col, row, block.data()) != CE_None) {
          failed = true;
          break;
        }
        const int w = std::min(bx, kSide - col * bx), h = std::min(by, kSide - row * by);
        for (int y = 0; y < h; ++y) {
          const std::uint16_t* p = block.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bx);
          for (int x = 0; x < w; ++x) ++c[p[x]];
        }
      }
      GDALClose(ds);
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) workers.emplace_back(work, t);
    work(0);
    for (auto& w : workers) w.join();
    if (failed) {
      state.SkipWithError("cannot read the raster");
      return;
    }
    distinct = 0;
    for (std::size_t v = 0; v < 65536; ++v) {
      std::uint64_t n = 0;
      for (const auto& c : counts) n += c[v];
      distinct += n != 0;
    }
    benchmark::DoNotOptimize(distinct);
  }
  state.counters["values"] = static_cast<double>(distinct);
}

// The host's count on N threads (IRasterBandCountSettings), as
// `kalmeno values --exact --threads N` asks it.
void HostBlocks(benchmark::State& state, const Int16Raster& (*raster)()) {
  ka::bench::Lib();
  const ka::Bstr path = ka::Bstr::FromUtf8(raster().Path());
  LONG entries = 0;
  for (auto _ : state) {
    ka::ComPtr<IRasterDataset> dataset;
    ka::ComPtr<IRaster> source;
    ka::ComPtr<IRasterBand> band;
    if (FAILED(ka::CreateAndRun(CLSID_RasterDataset, &dataset)) || FAILED(dataset->Open(path.Get())) ||
        FAILED(dataset->CreateRaster(source.Put()))) {
      state.SkipWithError("cannot open the raster");
      return;
    }
    auto bands = source.As<IRasterBandCollection>();
    if (!bands || FAILED(bands->GetBand(0, band.Put()))) {
      state.SkipWithError("no band");
      return;
    }
    auto settings = band.As<IRasterBandCountSettings>();
    auto counts = band.As<IRasterBandCellCounts>();
    ka::ComPtr<IValueCountList> list;
    std::int64_t noData = 0;
    if (!settings || FAILED(settings->put_Threads(static_cast<LONG>(state.range(0)))) || !counts ||
        FAILED(counts->CountValues(list.Put(), &noData))) {
      state.SkipWithError("CountValues failed");
      return;
    }
    list->get_Count(&entries);
    benchmark::DoNotOptimize(entries);
  }
  // One value more than the host lists: the floor counts NoData as a value.
  state.counters["values"] = entries;
}

void ThreadArgs(benchmark::internal::Benchmark* b) {
  const int cores = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
  for (int n : {1, 2, 4, 8})
    if (n <= cores) b->Arg(n);
  b->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BareBlocks, striped_deflate, &StripedDeflate)->Apply(ThreadArgs);
BENCHMARK_CAPTURE(HostBlocks, striped_deflate, &StripedDeflate)->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BareBlocks, tiled_entropy, &TiledEntropy)->Apply(ThreadArgs);
BENCHMARK_CAPTURE(HostBlocks, tiled_entropy, &TiledEntropy)->Apply(ThreadArgs);

}  // namespace

BENCHMARK_MAIN();
