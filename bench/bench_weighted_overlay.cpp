// Weighted overlay table texts and stream records of 10, 100 and 1000
// records over one small GeoTIFF, beside the bare work each record costs at
// least: opening the raster it names with GDAL and reading its stored
// statistics (every record's raster is read to make its value, and its
// field is looked up in its attribute table, which GDAL reads with the
// statistics), and std::to_chars of the record's numbers for writing the
// text. Items are records, so the per-record times compare directly across
// sizes. The first text is also timed over a raster with a coordinate
// system (an EPSG code), as most rasters have.
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_records.h"
#include "bench/bench_support.h"
#include "framework/host_framework.h"
#include "interfaces/ka_weighted_overlay.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"
#include "platform/creation.h"
#include "platform/stream.h"

namespace {

using ka::bench::Lib;
using ka::bench::Records;

// A 16 by 16 byte raster in a folder of its own, with a coordinate system
// when given one.
class SmallRaster {
 public:
  explicit SmallRaster(int epsg = 0) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kalmeno-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::exit(1);
    dir_ = pattern;
    path_ = (dir_ / "classes.tif").string();
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path_.c_str(), 16, 16, 1, GDT_Byte, nullptr);
    if (!ds) std::exit(1);
    double gt[6] = {500000, 10, 0, 4000000, 0, -10};
    GDALSetGeoTransform(ds, gt);
    if (epsg) {
      OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
      if (OSRImportFromEPSG(srs, epsg) != OGRERR_NONE || GDALSetSpatialRef(ds, srs) != CE_None) std::exit(1);
      OSRDestroySpatialReference(srs);
    }
    std::vector<unsigned char> cells(256);
    for (int i = 0; i < 256; ++i) cells[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i % 9 + 1);
    if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 16, 16, cells.data(), 16, 16, GDT_Byte, 0, 0) != CE_None)
      std::exit(1);
    GDALClose(ds);
  }
  ~SmallRaster() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

const SmallRaster& Raster() {
  static const SmallRaster raster;
  return raster;
}

const SmallRaster& ProjectedRaster() {
  static const SmallRaster raster(32633);
  return raster;
}

// n records of the one raster, told apart by their field names.
const std::string& TableText(int n, const SmallRaster& raster = Raster()) {
  static std::map<std::pair<const SmallRaster*, int>, std::string> made;
  std::string& text = made[{&raster, n}];
  if (text.empty()) {
    text = "(";
    for (int i = 0; i < n; ++i) {
      if (i) text += "; ";
      text += "'" + raster.Path() + "' " + std::to_string(i == 0 ? 100 : 0) + " 'field" + std::to_string(i) +
              "' (1 1; 2 3; 3 5; 4 7; 5 9; 'other' Restricted;NODATA NODATA)";
    }
    text += ");1 9 1";
  }
  return text;
}

ka::ComPtr<IGPValue> TableOf(int n) {
  auto value = Lib().Need<IGPValue>(CLSID_GPKaWeightedOverlayTable);
  ka::ComPtr<IGPMessage> message;
  value->SetAsText(ka::Bstr::FromUtf8(TableText(n)).Get(), message.Put());
  LONG code = -1, count = 0;
  if (message) message->get_ErrorCode(&code);
  if (auto t = ka::QueryAs<IGPKaWeightedOverlayTable>(value.Get())) t->get_RecordCount(&count);
  if (code != 0 || count != n) std::exit(1);
  return value;
}

// The first text a table reads: a new table for every text.
void FirstTexts(benchmark::State& state, const SmallRaster& raster) {
  const ka::Bstr text = ka::Bstr::FromUtf8(TableText(static_cast<int>(state.range(0)), raster));
  Lib().Need<IGPValue>(CLSID_GPKaWeightedOverlayTable);
  for (auto _ : state) {
    auto value = Lib().Need<IGPValue>(CLSID_GPKaWeightedOverlayTable);
    ka::ComPtr<IGPMessage> message;
    value->SetAsText(text.Get(), message.Put());
    benchmark::DoNotOptimize(message.Get());
  }
  Records(state);
}

void BM_WovTextParse(benchmark::State& state) { FirstTexts(state, Raster()); }
void BM_WovTextParseProjected(benchmark::State& state) { FirstTexts(state, ProjectedRaster()); }

// The same text again into the same table, its raster unchanged: the table
// copies what it read of the file the first time.
void BM_WovTextParseAgain(benchmark::State& state) {
  ka::bench::ParseRecords(state, CLSID_GPKaWeightedOverlayTable, TableText(static_cast<int>(state.range(0))));
}

// GDAL opening the raster once per record, as reading the text must.
void BM_BareGdalOpen(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = Raster().Path();
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
      benchmark::DoNotOptimize(ds);
      if (ds) GDALClose(ds);
    }
  }
  Records(state);
}

// The same open, then the first band's stored statistics read (none are
// stored, and none are computed): GDAL reads the raster's georeferencing
// and its side file of metadata for them, as it does for the attribute
// table in which each record's field is found.
void BareOpenStats(benchmark::State& state, const SmallRaster& raster) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = raster.Path();
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
      if (!ds) std::exit(1);
      double min = 0, max = 0, mean = 0, sd = 0;
      benchmark::DoNotOptimize(GDALGetRasterStatistics(GDALGetRasterBand(ds, 1), TRUE, FALSE, &min, &max, &mean, &sd));
      GDALClose(ds);
    }
  }
  Records(state);
}

void BM_BareGdalOpenStats(benchmark::State& state) { BareOpenStats(state, Raster()); }
void BM_BareGdalOpenStatsProjected(benchmark::State& state) { BareOpenStats(state, ProjectedRaster()); }

void BM_WovTextFormat(benchmark::State& state) {
  auto value = TableOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ka::Bstr text;
    value->GetAsText(text.Out());
    benchmark::DoNotOptimize(text.Get());
  }
  Records(state);
}

// The numbers of each record (influence and seven remap entries) written
// with std::to_chars, and its two texts appended.
void BM_BareToChars(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = Raster().Path();
  for (auto _ : state) {
    std::string out;
    char buf[16];
    for (int i = 0; i < n; ++i) {
      out += path;
      out += "field";
      for (int v : {i ? 0 : 100, 1, 1, 2, 3, 3, 5, 4, 7, 5, 9, 0}) {
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  Records(state);
}

void BM_WovStreamSave(benchmark::State& state) {
  auto value = TableOf(static_cast<int>(state.range(0)));
  ka::bench::SaveRecords(state, ka::QueryAs<IPersistStream>(value.Get()).Get());
}

void BM_WovStreamLoad(benchmark::State& state) {
  auto value = TableOf(static_cast<int>(state.range(0)));
  ka::bench::LoadRecords(state, ka::QueryAs<IPersistStream>(value.Get()).Get(),
                         Lib().Need<IPersistStream>(CLSID_GPKaWeightedOverlayTable).Get());
}

#define RECORD_COUNTS ->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN)

BENCHMARK(BM_WovTextParse) RECORD_COUNTS;
BENCHMARK(BM_WovTextParseAgain) RECORD_COUNTS;
BENCHMARK(BM_BareGdalOpen) RECORD_COUNTS;
BENCHMARK(BM_BareGdalOpenStats) RECORD_COUNTS;
BENCHMARK(BM_WovTextParseProjected) RECORD_COUNTS;
BENCHMARK(BM_BareGdalOpenStatsProjected) RECORD_COUNTS;
BENCHMARK(BM_WovTextFormat) RECORD_COUNTS;
BENCHMARK(BM_BareToChars) RECORD_COUNTS;
BENCHMARK(BM_WovStreamSave) RECORD_COUNTS;
BENCHMARK(BM_WovStreamLoad) RECORD_COUNTS;

}  // namespace

int main(int argc, char** argv) {
  Lib().WarmUp({CLSID_GPKaWeightedOverlayTable, CLSID_GPKaStringRemap, CLSID_GPEvaluationScale});
  Raster();
  ProjectedRaster();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
