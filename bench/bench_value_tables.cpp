// Weighted sum tables (the host's table base) of 10, 100 and 1000 records
// over one GeoTIFF: text parse and format, stream save and load. Reading a
// record opens its raster through GDAL, so the parse and load cases stand
// beside a bare GDAL open-and-describe loop over as many rasters, and the
// format case beside a bare append of the same texts. Items are records.
#include <benchmark/benchmark.h>
#include <gdal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_records.h"
#include "bench/bench_support.h"
#include "framework/host_framework.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"
#include "platform/stream.h"

namespace {

using ka::bench::Lib;
using ka::bench::Records;

// One small integer GeoTIFF, written once into a temporary folder.
const std::string& RasterPath() {
  static const std::string path = [] {
    GDALAllRegister();
    auto dir = std::filesystem::temp_directory_path() / "kalmeno bench tables";
    std::filesystem::create_directories(dir);
    std::string p = (dir / "land use.tif").string();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), p.c_str(), 16, 16, 1, GDT_Int32, nullptr);
    if (!ds) std::exit(1);
    double gt[6] = {1000, 10, 0, 2000, 0, -10};
    GDALSetGeoTransform(ds, gt);
    std::vector<std::int32_t> cells(256);
    for (int i = 0; i < 256; ++i) cells[static_cast<std::size_t>(i)] = i % 7;
    if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 16, 16, cells.data(), 16, 16, GDT_Int32, 0, 0) !=
        CE_None)
      std::exit(1);
    GDALClose(ds);
    return p;
  }();
  return path;
}

const std::string& TableText(int n) {
  static std::map<int, std::string> made;
  std::string& text = made[n];
  if (text.empty()) {
    char weight[32];
    for (int i = 0; i < n; ++i) {
      std::snprintf(weight, sizeof weight, "%g", 0.25 + i % 4);
      text += (i ? ";'" : "'") + RasterPath() + "' Value " + weight;
    }
  }
  return text;
}

ka::ComPtr<IGPValue> TableOf(int n) { return ka::bench::ParsedValue(CLSID_GPKaWeightedSum, TableText(n)); }

void BM_TableParse(benchmark::State& state) {
  ka::bench::ParseRecords(state, CLSID_GPKaWeightedSum, TableText(static_cast<int>(state.range(0))));
}

// What reading a record cannot do without: open the raster read-only and
// read its size, geotransform and spatial reference, then close it.
void BM_BareGdalDescribe(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = RasterPath();
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
      double gt[6];
      benchmark::DoNotOptimize(GDALGetGeoTransform(ds, gt));
      benchmark::DoNotOptimize(GDALGetSpatialRef(ds));
      benchmark::DoNotOptimize(GDALGetRasterXSize(ds));
      GDALClose(ds);
    }
  }
  Records(state);
}

void BM_TableFormat(benchmark::State& state) {
  auto value = TableOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ka::Bstr text;
    value->GetAsText(text.Out());
    benchmark::DoNotOptimize(text.Get());
  }
  Records(state);
}

// The same text put together from its pieces, in UTF-16.
void BM_BareAppend(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::u16string path = ka::Utf8ToUtf16(RasterPath());
  for (auto _ : state) {
    std::u16string out;
    for (int i = 0; i < n; ++i) {
      out += i ? u";'" : u"'";
      out += path;
      out += u"' Value 0.25";
    }
    benchmark::DoNotOptimize(out.data());
  }
  Records(state);
}

void BM_TableStreamSave(benchmark::State& state) {
  auto persist = TableOf(static_cast<int>(state.range(0))).As<IPersistStream>();
  ka::bench::SaveRecords(state, persist.Get());
}

void BM_TableStreamLoad(benchmark::State& state) {
  auto persist = TableOf(static_cast<int>(state.range(0))).As<IPersistStream>();
  ka::bench::LoadRecords(state, persist.Get(), Lib().Need<IPersistStream>(CLSID_GPKaWeightedSum).Get());
}

#define RECORD_COUNTS ->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN)

BENCHMARK(BM_TableParse) RECORD_COUNTS;
BENCHMARK(BM_BareGdalDescribe) RECORD_COUNTS;
BENCHMARK(BM_TableFormat) RECORD_COUNTS;
BENCHMARK(BM_BareAppend) RECORD_COUNTS;
BENCHMARK(BM_TableStreamSave) RECORD_COUNTS;
BENCHMARK(BM_TableStreamLoad) RECORD_COUNTS;

}  // namespace

BENCHMARK_MAIN();
