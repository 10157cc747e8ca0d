// The host's tools beside the best primitive for the same work, in the same
// run: each GDAL-backed tool beside the direct GDAL call with the same
// creation options (slope, aspect, hillshade, contours, rasterization);
// reclassify and weighted overlay of an Int16 raster beside a bare C++
// block loop doing the same look-ups on one thread, and on one thread
// beside several (the arithmetic tools too). A one-thread case runs pinned
// to the first processor the program may use, so that a run under
// `taskset -c 0-7` compares one core with eight. Outputs are written to a scratch folder and removed after
// each iteration (the removal is not timed).
#include <benchmark/benchmark.h>
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdal_utils.h>
#include <libdeflate.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "framework/host_clsids.h"
#include "framework/host_layers.h"
#include "framework/host_model_clsids.h"
#include "framework/host_tools.h"
#include "host/model/model_values.h"
#include "interfaces/ka_weighted_overlay.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"

namespace {

namespace fs = std::filesystem;

const char* const kOptions[] = {"TILED=YES",        "BLOCKXSIZE=256",   "BLOCKYSIZE=256",
                                "COMPRESS=DEFLATE", "BIGTIFF=IF_SAFER", nullptr};

// The scratch folder, made on first use and removed with what it holds when
// the program ends.
struct ScratchFolder {
  fs::path dir;
  ScratchFolder() {
    const char* base = std::getenv("KALMENO_BENCH_DIR");
    dir = fs::path(base && *base ? base : fs::temp_directory_path().string()) /
          ("bench-tools-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const fs::path& Scratch() {
  static const ScratchFolder folder;
  return folder.dir;
}

void Remove(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// A raster of `n` × `n` cells written once per program: a DEM (Float32) or
// classes (Int16 from -50 to 149, in patches, NoData -32768 here and there).
std::string Input(bool dem, int n) {
  const std::string path = (Scratch() / ((dem ? "dem" : "classes") + std::to_string(n) + ".tif")).string();
  if (fs::exists(path)) return path;
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), n, n, 1, dem ? GDT_Float32 : GDT_Int16,
                               const_cast<char**>(kOptions));
  double gt[6] = {500000, 10, 0, 4000000 + 10.0 * n, 0, -10};
  GDALSetGeoTransform(ds, gt);
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  if (!dem) GDALSetRasterNoDataValue(band, -32768);
  std::vector<float> real(static_cast<std::size_t>(n));
  std::vector<std::int16_t> cls(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      if (dem)
        real[static_cast<std::size_t>(c)] =
            static_cast<float>(800 + 300 * std::sin(c * 0.004) * std::cos(r * 0.003) + 0.02 * ((c * 7 + r * 13) % 50));
      else
        cls[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(
            (c % 997 == 0 && r % 3 == 0) ? -32768 : ((c / 41 + r / 29) * 7 + (c * r) % 3) % 200 - 50);
    }
    if (GDALRasterIO(band, GF_Write, 0, r, n, 1, dem ? static_cast<void*>(real.data()) : cls.data(), n, 1,
                     dem ? GDT_Float32 : GDT_Int16, 0, 0) != CE_None)
      std::abort();
  }
  GDALClose(ds);
  return path;
}

template <class T>
ka::ComPtr<T> Host(REFCLSID clsid) {
  ka::ComPtr<T> p;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, T::iid, p.PutVoid())) || !p) std::abort();
  return p;
}

ka::ComPtr<IGPValue> FromText(REFCLSID clsid, const std::string& text) {
  ka::ComPtr<IGPValue> v = Host<IGPValue>(clsid);
  ka::ComPtr<IGPMessage> m;
  v->SetAsText(ka::Bstr::FromUtf8(text).Get(), m.Put());
  return v;
}

ka::ComPtr<IGPValue> Output(const std::string& path, LONG kind = DataElementRasterDataset) {
  ka::ComPtr<IGPValue> v = Host<IGPValue>(CLSID_GPOutputData);
  v.As<IGPOutputDataEdit>()->put_Kind(kind);
  ka::ComPtr<IGPMessage> m;
  v->SetAsText(ka::Bstr::FromUtf8(path).Get(), m.Put());
  return v;
}

ka::ComPtr<IGPValue> Number(double d) {
  ka::ComPtr<IGPValue> v = Host<IGPValue>(CLSID_GPDouble);
  v.As<IGPDouble>()->put_Value(d);
  return v;
}

void RunTool(benchmark::State& state, const char* name, const std::vector<ka::ComPtr<IGPValue>>& values, int threads) {
  auto box = Host<IGPToolbox>(CLSID_GPToolbox);
  box->put_ThreadCount(threads);
  ka::ComPtr<IGPToolExecute> tool;
  box->FindTool(ka::Bstr::FromUtf8(name).Get(), tool.Put());
  auto array = Host<IArray>(CLSID_Array);
  for (const auto& v : values) array->Add(v.Get());
  auto messages = Host<IGPMessages>(CLSID_GPMessages);
  if (FAILED(tool->Execute(array.Get(), nullptr, messages.Get(), nullptr))) state.SkipWithError("the tool failed");
}

// While it lives, the calling thread runs on the first processor of those
// it may use, when `one` (a one-thread case).
class OneCore {
 public:
  explicit OneCore(bool one) {
    if (!one || sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t first;
    CPU_ZERO(&first);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &saved_)) {
        CPU_SET(c, &first);
        break;
      }
    pinned_ = sched_setaffinity(0, sizeof first, &first) == 0;
  }
  ~OneCore() {
    if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

 private:
  cpu_set_t saved_{};
  bool pinned_ = false;
};

// Runs `once` for each of the state's iterations, removing `out` after each
// (the removal is not timed).
template <class F>
void RepeatWriting(benchmark::State& state, const std::string& out, F&& once) {
  for (auto _ : state) {
    once();
    state.PauseTiming();
    Remove(out);
    state.ResumeTiming();
  }
}

// The cells of an n × n raster per iteration, n the state's argument `arg`.
void CellsProcessed(benchmark::State& state, int arg) {
  state.SetItemsProcessed(state.iterations() * state.range(arg) * state.range(arg));
}

// A number field of the points' layers.
ka::ComPtr<IGPValue> Field(const char16_t* name, LONG type) {
  auto field = Host<IGPValue>(CLSID_Field);
  field.As<IGPField>()->put_Name(ka::Bstr(name).Get());
  field.As<IGPField>()->put_Type(type);
  return field;
}

// ---- Surface tools beside GDAL's DEM processing ----------------------------------------

void DirectDem(const std::string& in, const std::string& out, const char* mode, std::vector<std::string> extra) {
  CPLStringList args;
  for (const char* a : {"-of", "GTiff"}) args.AddString(a);
  for (const char* const* o = kOptions; *o; ++o) {
    args.AddString("-co");
    args.AddString(*o);
  }
  args.AddString("-compute_edges");
  for (const std::string& e : extra) args.AddString(e.c_str());
  GDALDEMProcessingOptions* options = GDALDEMProcessingOptionsNew(args.List(), nullptr);
  GDALDatasetH src = GDALOpen(in.c_str(), GA_ReadOnly);
  GDALDatasetH done = GDALDEMProcessing(out.c_str(), src, mode, nullptr, options, nullptr);
  GDALDEMProcessingOptionsFree(options);
  GDALClose(done);
  GDALClose(src);
}

struct DemCase {
  const char* tool;
  const char* mode;
  std::vector<std::string> gdal;
  std::vector<double> params;  // after the input and the output
};
const DemCase kDem[] = {
    {"Slope_ka", "slope", {"-s", "1"}, {}},
    {"Aspect_ka", "aspect", {}, {}},
    {"HillShade_ka", "hillshade", {"-s", "1", "-z", "1", "-az", "315", "-alt", "45"}, {}},
};

void BM_SurfaceTool(benchmark::State& state) {
  const DemCase& c = kDem[state.range(0)];
  const std::string in = Input(true, static_cast<int>(state.range(1)));
  const std::string out = (Scratch() / "tool.tif").string();
  auto input = FromText(CLSID_DERasterDataset, in);
  RepeatWriting(state, out, [&] { RunTool(state, c.tool, {input, Output(out)}, 1); });
  state.SetLabel(c.tool);
  CellsProcessed(state, 1);
}

void BM_SurfaceGdal(benchmark::State& state) {
  const DemCase& c = kDem[state.range(0)];
  const std::string in = Input(true, static_cast<int>(state.range(1)));
  const std::string out = (Scratch() / "gdal.tif").string();
  RepeatWriting(state, out, [&] { DirectDem(in, out, c.mode, c.gdal); });
  state.SetLabel(std::string("gdal ") + c.mode);
  CellsProcessed(state, 1);
}

// ---- Contours beside GDAL's contour generator ---------------------------------------------

void DirectContour(const std::string& in, const std::string& out, double interval) {
  GDALDatasetH src = GDALOpen(in.c_str(), GA_ReadOnly);
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), out.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "gdal", nullptr, wkbLineString, nullptr);
  for (const auto& [name, type] : {std::pair{"ID", OFTInteger}, std::pair{"Contour", OFTReal}}) {
    OGRFieldDefnH f = OGR_Fld_Create(name, type);
    if (OGR_L_CreateField(layer, f, TRUE) != OGRERR_NONE) std::abort();
    OGR_Fld_Destroy(f);
  }
  CPLStringList options;
  options.AddString(CPLSPrintf("LEVEL_INTERVAL=%.17g", interval));
  options.AddString("LEVEL_BASE=0");
  options.AddString("ID_FIELD=0");
  options.AddString("ELEV_FIELD=1");
  GDALDatasetStartTransaction(ds, FALSE);
  GDALContourGenerateEx(GDALGetRasterBand(src, 1), layer, options.List(), nullptr, nullptr);
  GDALDatasetCommitTransaction(ds);
  GDALClose(ds);
  GDALClose(src);
}

void BM_ContourTool(benchmark::State& state) {
  const std::string in = Input(true, static_cast<int>(state.range(0)));
  const std::string out = (Scratch() / "tool.gpkg").string();
  auto input = FromText(CLSID_DERasterDataset, in);
  RepeatWriting(state, out, [&] {
    RunTool(state, "Contour_ka", {input, Output(out, DataElementFeatureClass), Number(50), Number(0), Number(1)}, 1);
  });
}

void BM_ContourGdal(benchmark::State& state) {
  const std::string in = Input(true, static_cast<int>(state.range(0)));
  const std::string out = (Scratch() / "gdal.gpkg").string();
  RepeatWriting(state, out, [&] { DirectContour(in, out, 50); });
}

// ---- Reclassify and weighted overlay beside a bare block loop --------------------------------

constexpr std::int32_t kNoData = std::numeric_limits<std::int32_t>::min();

// The remap of both: -50..0 → 1, 0..50 → 2 (0 goes to the first), 51..100 →
// 3, 101..120 → NoData; others keep their value; NoData to NoData.
const char kRemap[] = "-50 0 1;0 50 2;51 100 3;101 120 NODATA";

std::array<std::int32_t, 65536> BareReclassTable() {
  std::array<std::int32_t, 65536> t{};
  for (int v = -32768; v <= 32767; ++v) {
    std::int32_t o = v;
    if (v >= -50 && v <= 0)
      o = 1;
    else if (v > 0 && v <= 50)
      o = 2;
    else if (v >= 51 && v <= 100)
      o = 3;
    else if (v >= 101 && v <= 120)
      o = kNoData;
    t[static_cast<std::size_t>(v + 32768)] = o;
  }
  t[0] = kNoData;  // input NoData -32768
  return t;
}

// The weighted overlay's scale codes for the classes: (v + 50) % 9 + 1, the
// restricted value 0 for 77, NoData for 140 and up; one record of influence 1.
std::string OverlayRemap() {
  std::string text;
  for (int v = -50; v < 150; ++v) {
    if (!text.empty()) text += ";";
    const int code = v == 77 ? 0 : v >= 140 ? -1 : (v + 50) % 9 + 1;
    text += std::to_string(v) + " " + std::to_string(code);
  }
  return text + ";NODATA -1";
}

std::array<std::int32_t, 65536> BareOverlayTable() {
  std::array<std::int32_t, 65536> t;
  t.fill(kNoData);
  for (int v = -50; v < 150; ++v) {
    const int code = v == 77 ? 0 : v >= 140 ? -1 : (v + 50) % 9 + 1;
    // Restricted (0) stays the restricted value; the NoData code is NoData.
    t[static_cast<std::size_t>(v + 32768)] = code == -1 ? kNoData : code;
  }
  return t;
}

// Read Int16 blocks of 256 rows, look each cell up, write Int32 blocks with
// the same creation options: what both tools do, in one loop on one thread.
void BareLoop(const std::string& in, const std::string& out, const std::array<std::int32_t, 65536>& table) {
  GDALDatasetH src = GDALOpen(in.c_str(), GA_ReadOnly);
  const int cols = GDALGetRasterXSize(src), rows = GDALGetRasterYSize(src);
  GDALDatasetH dst =
      GDALCreate(GDALGetDriverByName("GTiff"), out.c_str(), cols, rows, 1, GDT_Int32, const_cast<char**>(kOptions));
  double gt[6];
  GDALGetGeoTransform(src, gt);
  GDALSetGeoTransform(dst, gt);
  GDALSetRasterNoDataValue(GDALGetRasterBand(dst, 1), kNoData);
  std::vector<std::int16_t> cells(static_cast<std::size_t>(cols) * 256);
  std::vector<std::int32_t> result(cells.size());
  for (int r0 = 0; r0 < rows; r0 += 256) {
    const int n = std::min(256, rows - r0);
    if (GDALRasterIO(GDALGetRasterBand(src, 1), GF_Read, 0, r0, cols, n, cells.data(), cols, n, GDT_Int16, 0, 0) !=
        CE_None)
      std::abort();
    const std::size_t count = static_cast<std::size_t>(cols) * n;
    for (std::size_t i = 0; i < count; ++i) result[i] = table[static_cast<std::uint16_t>(cells[i] + 32768)];
    if (GDALRasterIO(GDALGetRasterBand(dst, 1), GF_Write, 0, r0, cols, n, result.data(), cols, n, GDT_Int32, 0, 0) !=
        CE_None)
      std::abort();
  }
  GDALClose(dst);
  GDALClose(src);
}

// The bare loop with `table` over the classes raster of state.range(1) cells a side.
void BareBench(benchmark::State& state, const char* outName, const std::array<std::int32_t, 65536>& table) {
  const std::string in = Input(false, static_cast<int>(state.range(1)));
  const std::string out = (Scratch() / outName).string();
  const OneCore core(true);
  RepeatWriting(state, out, [&] { BareLoop(in, out, table); });
  CellsProcessed(state, 1);
}

void BM_ReclassifyTool(benchmark::State& state) {
  const std::string in = Input(false, static_cast<int>(state.range(1)));
  const std::string out = (Scratch() / "reclass-tool.tif").string();
  auto input = FromText(CLSID_DERasterDataset, in);
  auto remap = FromText(CLSID_GPKaRemap, kRemap);
  auto keep = Host<IGPValue>(CLSID_GPBoolean);
  const OneCore core(state.range(0) == 1);
  RepeatWriting(state, out, [&] {
    RunTool(state, "Reclassify_ka", {input, nullptr, remap, Output(out), keep}, static_cast<int>(state.range(0)));
  });
  CellsProcessed(state, 1);
}

void BM_ReclassifyBare(benchmark::State& state) { BareBench(state, "reclass-bare.tif", BareReclassTable()); }

void BM_WeightedOverlayTool(benchmark::State& state) {
  const std::string in = Input(false, static_cast<int>(state.range(1)));
  const std::string out = (Scratch() / "wo-tool.tif").string();
  auto table = Host<IGPValue>(CLSID_GPKaWeightedOverlayTable);
  auto field = Field(u"Value", 1);
  table.As<IGPKaWeightedOverlayTablePS>()->AppendRecord(FromText(CLSID_DERasterDataset, in).Get(), field.Get(),
                                                        Number(1.0).Get(),
                                                        FromText(CLSID_GPKaStringRemap, OverlayRemap()).Get());
  const OneCore core(state.range(0) == 1);
  RepeatWriting(state, out, [&] {
    RunTool(state, "WeightedOverlay_ka", {table, Output(out)}, static_cast<int>(state.range(0)));
  });
  CellsProcessed(state, 1);
}

void BM_WeightedOverlayBare(benchmark::State& state) { BareBench(state, "wo-bare.tif", BareOverlayTable()); }

// The floor of the threaded runs: the same work shared out on as many
// threads with nothing of the tools' engine. Each thread opens the input,
// takes its tiles in turn, reads each straight from the driver
// (GDALReadBlock, one buffer kept), looks every cell up into an Int32 tile
// and compresses it with libdeflate at the level GDAL's DEFLATE tiles are
// written with (7); the compressed bytes are counted, not written. Arguments:
// the table (0 reclassify, 1 weighted overlay), threads, cells a side.
void BM_BareThreads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(1));
  const std::string in = Input(false, static_cast<int>(state.range(2)));
  const std::array<std::int32_t, 65536> table = state.range(0) == 0 ? BareReclassTable() : BareOverlayTable();
  const OneCore core(threads == 1);
  std::atomic<std::uint64_t> bytes{0};
  for (auto _ : state) {
    std::atomic<int> next{0};
    auto work = [&] {
      GDALDatasetH src = GDALOpen(in.c_str(), GA_ReadOnly);
      GDALRasterBandH band = GDALGetRasterBand(src, 1);
      const int cols = GDALGetRasterXSize(src), rows = GDALGetRasterYSize(src);
      const int across = (cols + 255) / 256, tiles = across * ((rows + 255) / 256);
      std::vector<std::int16_t> cells(256 * 256);
      std::vector<std::int32_t> result(cells.size());
      libdeflate_compressor* compressor = libdeflate_alloc_compressor(7);
      std::vector<unsigned char> packed(libdeflate_zlib_compress_bound(compressor, result.size() * 4));
      std::uint64_t mine = 0;
      for (int t = next.fetch_add(1); t < tiles; t = next.fetch_add(1)) {
        if (GDALReadBlock(band, t % across, t / across, cells.data()) != CE_None) std::abort();
        for (std::size_t i = 0; i < cells.size(); ++i) result[i] = table[static_cast<std::uint16_t>(cells[i] + 32768)];
        mine += libdeflate_zlib_compress(compressor, result.data(), result.size() * 4, packed.data(), packed.size());
      }
      libdeflate_free_compressor(compressor);
      GDALClose(src);
      bytes += mine;
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
  }
  benchmark::DoNotOptimize(bytes.load());
  CellsProcessed(state, 2);
}

// The sum of the classes raster and itself (whole numbers: an Int32 output).
void BM_PlusTool(benchmark::State& state) {
  const std::string in = Input(false, static_cast<int>(state.range(1)));
  const std::string out = (Scratch() / "plus-tool.tif").string();
  auto input = FromText(CLSID_DERasterDataset, in);
  const OneCore core(state.range(0) == 1);
  RepeatWriting(state, out, [&] {
    RunTool(state, "Plus_ka", {input, input, Output(out)}, static_cast<int>(state.range(0)));
  });
  CellsProcessed(state, 1);
}

// ---- Distance beside GDAL's proximity, IDW beside GDAL's grid --------------------------------

// Sources: a few hundred scattered cells of an n × n Byte raster (NoData 0).
std::string Sources(int n) {
  const std::string path = (Scratch() / ("sources" + std::to_string(n) + ".tif")).string();
  if (fs::exists(path)) return path;
  GDALAllRegister();
  GDALDatasetH ds =
      GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), n, n, 1, GDT_Byte, const_cast<char**>(kOptions));
  double gt[6] = {0, 10, 0, 10.0 * n, 0, -10};
  GDALSetGeoTransform(ds, gt);
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  GDALSetRasterNoDataValue(band, 0);
  std::vector<unsigned char> row(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) row[static_cast<std::size_t>(c)] = ((c * 7919 + r * 104729) % 4099 == 0) ? 1 : 0;
    if (GDALRasterIO(band, GF_Write, 0, r, n, 1, row.data(), n, 1, GDT_Byte, 0, 0) != CE_None) std::abort();
  }
  GDALClose(ds);
  return path;
}

void BM_DistanceTool(benchmark::State& state) {
  const std::string in = Sources(static_cast<int>(state.range(0)));
  const std::string out = (Scratch() / "dist-tool.tif").string();
  auto input = FromText(CLSID_DERasterDataset, in);
  RepeatWriting(state, out, [&] { RunTool(state, "EucDistance_ka", {input, Output(out)}, 1); });
  CellsProcessed(state, 0);
}

void BM_DistanceGdal(benchmark::State& state) {
  const std::string in = Sources(static_cast<int>(state.range(0)));
  const std::string out = (Scratch() / "dist-gdal.tif").string();
  RepeatWriting(state, out, [&] {
    GDALDatasetH src = GDALOpen(in.c_str(), GA_ReadOnly);
    const int n = GDALGetRasterXSize(src);
    GDALDatasetH dst =
        GDALCreate(GDALGetDriverByName("GTiff"), out.c_str(), n, n, 1, GDT_Float32, const_cast<char**>(kOptions));
    double gt[6];
    GDALGetGeoTransform(src, gt);
    GDALSetGeoTransform(dst, gt);
    const char* options[] = {"DISTUNITS=GEO", "VALUES=1", "NODATA=-1", nullptr};
    GDALComputeProximity(GDALGetRasterBand(src, 1), GDALGetRasterBand(dst, 1), const_cast<char**>(options), nullptr,
                         nullptr);
    GDALClose(dst);
    GDALClose(src);
  });
  CellsProcessed(state, 0);
}

// Points scattered over 0..5000 × 0..5000 with a value each.
std::string Points(int count) {
  const std::string path = (Scratch() / ("points" + std::to_string(count) + ".gpkg")).string();
  if (fs::exists(path)) return path;
  GDALAllRegister();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "points", nullptr, wkbPoint, nullptr);
  OGRFieldDefnH f = OGR_Fld_Create("Z", OFTReal);
  if (OGR_L_CreateField(layer, f, TRUE) != OGRERR_NONE) std::abort();
  OGR_Fld_Destroy(f);
  GDALDatasetStartTransaction(ds, FALSE);
  std::uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  for (int i = 0; i < count; ++i) {
    OGRFeatureH feat = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    const double x = next() * 5000, y = next() * 5000;
    OGR_F_SetFieldDouble(feat, 0, 100 + x * 0.01 + std::sin(y * 0.002) * 30);
    OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_SetPoint_2D(g, 0, x, y);
    OGR_F_SetGeometryDirectly(feat, g);
    if (OGR_L_CreateFeature(layer, feat) != OGRERR_NONE) std::abort();
    OGR_F_Destroy(feat);
  }
  GDALDatasetCommitTransaction(ds);
  GDALClose(ds);
  return path;
}

// The settings of both point tools' benches: the grid 0..5000 of `cells`
// cells a side.
ka::ComPtr<IGPEnvironmentList> GridSettings(std::int64_t cells) {
  const double cell = 5000.0 / static_cast<double>(cells);
  auto settings = Host<IGPEnvironmentList>(CLSID_GPEnvironmentList);
  auto put = [&](const char* name, ka::ComPtr<IGPValue> value) {
    auto e = Host<IGPEnvironment>(CLSID_GPEnvironment);
    e->SetEnvironmentName(ka::Bstr::FromUtf8(name).Get());
    e->SetEnvironmentValue(value.Get());
    settings->PutEnvironment(e.Get());
  };
  put("cellSize", FromText(CLSID_GPKaCellSize, std::to_string(cell)));
  put("extent", FromText(CLSID_GPExtent, "0 0 5000 5000"));
  return settings;
}

// Runs a point tool, found once on a toolbox of one thread, with a new
// output `out` as its third value each iteration; `failure` is the error a
// failed run is marked with.
void RunPointTool(benchmark::State& state, const char* name, const char* failure,
                  std::vector<ka::ComPtr<IGPValue>>& values, const ka::ComPtr<IGPEnvironmentList>& settings,
                  const std::string& out) {
  auto box = Host<IGPToolbox>(CLSID_GPToolbox);
  box->put_ThreadCount(1);
  ka::ComPtr<IGPToolExecute> tool;
  box->FindTool(ka::Bstr::FromUtf8(name).Get(), tool.Put());
  RepeatWriting(state, out, [&] {
    values[2] = Output(out);
    auto array = Host<IArray>(CLSID_Array);
    for (const auto& v : values) array->Add(v.Get());
    if (FAILED(tool->Execute(array.Get(), settings.Get(), nullptr, nullptr))) state.SkipWithError(failure);
  });
}

// Both on the grid 0..5000 of `state.range(0)` cells a side, the 12 nearest
// points within 400 map units, power 2.
void BM_IdwTool(benchmark::State& state) {
  const std::string in = Points(2000);
  const std::string out = (Scratch() / "idw-tool.tif").string();
  const auto settings = GridSettings(state.range(0));
  auto field = Field(u"Z", 3);
  std::vector<ka::ComPtr<IGPValue>> values = {
      FromText(CLSID_DEFeatureClass, in),           field, nullptr, nullptr, Number(2),
      FromText(CLSID_GPKaRadius, "VARIABLE 12 400")};
  RunPointTool(state, "IDW_ka", "IDW failed", values, settings, out);
  CellsProcessed(state, 0);
}

void BM_IdwGdal(benchmark::State& state) {
  const std::string in = Points(2000);
  const std::string out = (Scratch() / "idw-gdal.tif").string();
  const std::string size = std::to_string(state.range(0));
  CPLStringList args;
  for (const char* a : {"-of", "GTiff", "-ot", "Float32", "-zfield", "Z", "-a",
                        "invdistnn:power=2:radius=400:max_points=12:min_points=1:nodata=nan", "-txe", "0", "5000",
                        "-tye", "5000", "0", "-outsize"})
    args.AddString(a);
  args.AddString(size.c_str());
  args.AddString(size.c_str());
  for (const char* const* o = kOptions; *o; ++o) {
    args.AddString("-co");
    args.AddString(*o);
  }
  CPLSetConfigOption("GDAL_NUM_THREADS", "1");
  RepeatWriting(state, out, [&] {
    GDALGridOptions* options = GDALGridOptionsNew(args.List(), nullptr);
    GDALDatasetH src = GDALOpenEx(in.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    GDALDatasetH done = GDALGrid(out.c_str(), src, options, nullptr);
    GDALGridOptionsFree(options);
    GDALClose(done);
    GDALClose(src);
  });
  CellsProcessed(state, 0);
}

// ---- Features to raster beside GDAL's rasterization -----------------------------------------

void BM_RasterizeTool(benchmark::State& state) {
  const std::string in = Points(static_cast<int>(state.range(0)));
  const std::string out = (Scratch() / "burn-tool.tif").string();
  auto field = Field(u"Z", 3);
  auto input = FromText(CLSID_DEFeatureClass, in);
  auto cell = FromText(CLSID_GPKaCellSize, "5");
  RepeatWriting(state, out, [&] {
    RunTool(state, "FeatureToRaster_conversion", {input, field, Output(out), cell}, 1);
  });
}

// The same grid as the tool's (the points' extent in cells of 5), filled
// with NoData first, then burnt.
void BM_RasterizeGdal(benchmark::State& state) {
  const std::string in = Points(static_cast<int>(state.range(0)));
  const std::string out = (Scratch() / "burn-gdal.tif").string();
  RepeatWriting(state, out, [&] {
    GDALDatasetH src = GDALOpenEx(in.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    OGRLayerH layer = GDALDatasetGetLayer(src, 0);
    OGREnvelope e;
    OGR_L_GetExtent(layer, &e, TRUE);
    const int cols = static_cast<int>(std::ceil((e.MaxX - e.MinX) / 5 - 1e-6)),
              rows = static_cast<int>(std::ceil((e.MaxY - e.MinY) / 5 - 1e-6));
    GDALDatasetH dst =
        GDALCreate(GDALGetDriverByName("GTiff"), out.c_str(), cols, rows, 1, GDT_Float64, const_cast<char**>(kOptions));
    double gt[6] = {e.MinX, 5, 0, e.MaxY, 0, -5};
    GDALSetGeoTransform(dst, gt);
    // The raster carries the layer's coordinate system, as the tool's does.
    if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer)) {
      char* wkt = nullptr;
      if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt) GDALSetProjection(dst, wkt);
      CPLFree(wkt);
    }
    GDALRasterBandH band = GDALGetRasterBand(dst, 1);
    GDALSetRasterNoDataValue(band, std::numeric_limits<double>::quiet_NaN());
    GDALFillRaster(band, std::numeric_limits<double>::quiet_NaN(), 0);
    const char* args[] = {"-a", "Z", "-l", "points", nullptr};
    GDALRasterizeOptions* options = GDALRasterizeOptionsNew(const_cast<char**>(args), nullptr);
    GDALRasterize(nullptr, dst, src, options, nullptr);
    GDALRasterizeOptionsFree(options);
    GDALClose(dst);
    GDALClose(src);
  });
}

// ---- Spline: the cost per cell at 10^4 and 10^6 cells -------------------------------------

void BM_SplineTool(benchmark::State& state) {
  const std::string in = Points(2000);
  const std::string out = (Scratch() / "spline-tool.tif").string();
  const auto settings = GridSettings(state.range(0));
  auto field = Field(u"Z", 3);
  auto type = Host<IGPValue>(CLSID_GPString);
  type.As<IGPString>()->put_Value(ka::Bstr(state.range(1) ? u"TENSION" : u"REGULARIZED").Get());
  std::vector<ka::ComPtr<IGPValue>> values = {
      FromText(CLSID_DEFeatureClass, in), field, nullptr, nullptr, type, Number(0.1)};
  RunPointTool(state, "Spline_ka", "spline failed", values, settings, out);
  // Read the cost per cell from items_per_second.
  CellsProcessed(state, 0);
}

const int kLoad = [] {
  ka::bench::Lib();
  return 0;
}();

int Cores() { return static_cast<int>(std::max(1u, std::min(8u, std::thread::hardware_concurrency()))); }

}  // namespace

// One thread at 1000 and 10000 cells a side, and every core at 10000.
void ThreadsAndSides(benchmark::internal::Benchmark* b) {
  b->Args({1, 1000})->Args({1, 10000})->Args({Cores(), 10000});
}

BENCHMARK(BM_SurfaceTool)->ArgsProduct({{0, 1, 2}, {500, 2000}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SurfaceGdal)->ArgsProduct({{0, 1, 2}, {500, 2000}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ContourTool)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ContourGdal)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Threads, cells a side (the test suite's short run leaves out 10000).
BENCHMARK(BM_ReclassifyTool)->Apply(ThreadsAndSides)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReclassifyBare)->Args({1, 1000})->Args({1, 10000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WeightedOverlayTool)->Apply(ThreadsAndSides)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WeightedOverlayBare)->Args({1, 1000})->Args({1, 10000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlusTool)->Apply(ThreadsAndSides)->Unit(benchmark::kMillisecond)->UseRealTime();
// Table, threads, cells a side.
BENCHMARK(BM_BareThreads)
    ->ArgsProduct({{0}, {1}, {1000}})
    ->ArgsProduct({{0, 1}, {1, Cores()}, {10000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DistanceTool)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DistanceGdal)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdwTool)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdwGdal)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RasterizeTool)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RasterizeGdal)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Cells a side (10^4 and 10^6 cells), regularized (0) or tension (1).
BENCHMARK(BM_SplineTool)->ArgsProduct({{100, 1000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
