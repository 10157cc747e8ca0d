// EucDistance_ka: the straight-line distance from each cell to the nearest
// source cell (a raster's cells that hold a value, or the cells that source
// features cover), and the direction to it. An exact separable Euclidean
// distance transform that also keeps the nearest source of every cell:
// a pass down each column, then the lower envelope of parabolas along each
// row (docs/tools.md).
#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdal_utils.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "host/tools/cell_values.h"
#include "host/tools/raster_grid.h"
#include "host/tools/tool_classes.h"

namespace ka::host::tools {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::int32_t kNone = -1;

// Runs f(i) for i in [0, n) on up to `threads` threads, in contiguous parts.
template <class F>
void Parallel(int threads, int n, const F& f) {
  threads = std::max(1, std::min(threads, n));
  if (threads == 1) {
    for (int i = 0; i < n; ++i) f(i);
    return;
  }
  std::vector<std::thread> pool;
  std::exception_ptr failure;
  std::mutex m;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      try {
        for (int i = n * t / threads; i < n * (t + 1) / threads; ++i) f(i);
      } catch (...) {
        std::lock_guard lock(m);
        if (!failure) failure = std::current_exception();
      }
    });
  for (std::thread& th : pool) th.join();
  if (failure) std::rethrow_exception(failure);
}

struct Nearest {
  std::vector<double> distance;        // map units; infinity where no source
  std::vector<std::int32_t> col, row;  // the nearest source cell
};

// The exact transform of a mask (1 a source) of cols × rows cells of
// cellW × cellH.
Nearest Transform(const std::vector<unsigned char>& source, int cols, int rows, double cellW, double cellH,
                  int threads) {
  const std::size_t n = static_cast<std::size_t>(cols) * rows;
  // Per column: the nearest source row of each cell in its column.
  std::vector<std::int32_t> colRow(n, kNone);
  Parallel(threads, cols, [&](int c) {
    std::int32_t last = kNone;
    for (int r = 0; r < rows; ++r) {
      if (source[static_cast<std::size_t>(r) * cols + c]) last = r;
      colRow[static_cast<std::size_t>(r) * cols + c] = last;
    }
    last = kNone;
    for (int r = rows - 1; r >= 0; --r) {
      const std::size_t i = static_cast<std::size_t>(r) * cols + c;
      if (source[i]) last = r;
      if (last != kNone && (colRow[i] == kNone || (last - r) < (r - colRow[i]))) colRow[i] = last;
    }
  });
  Nearest out;
  out.distance.assign(n, std::numeric_limits<double>::infinity());
  out.col.assign(n, kNone);
  out.row.assign(n, kNone);
  const double w2 = cellW * cellW;
  Parallel(threads, rows, [&](int r) {
    const std::size_t base = static_cast<std::size_t>(r) * cols;
    // f(x): squared distance along the column from (x, r) to its nearest
    // source; the envelope of w2 (q - x)^2 + f(x) over the columns x.
    std::vector<int> v(static_cast<std::size_t>(cols));
    std::vector<double> z(static_cast<std::size_t>(cols) + 1), f(static_cast<std::size_t>(cols));
    int k = -1;
    for (int x = 0; x < cols; ++x) {
      const std::int32_t sr = colRow[base + x];
      if (sr == kNone) continue;
      const double dy = (sr - r) * cellH;
      f[static_cast<std::size_t>(x)] = dy * dy;
      const double fx = f[static_cast<std::size_t>(x)] + w2 * x * x;
      while (k >= 0) {
        const int p = v[static_cast<std::size_t>(k)];
        const double s = (fx - (f[static_cast<std::size_t>(p)] + w2 * p * p)) / (2 * w2 * (x - p));
        if (s <= z[static_cast<std::size_t>(k)]) {
          --k;
          continue;
        }
        ++k;
        v[static_cast<std::size_t>(k)] = x;
        z[static_cast<std::size_t>(k)] = s;
        z[static_cast<std::size_t>(k) + 1] = std::numeric_limits<double>::infinity();
        break;
      }
      if (k < 0) {
        k = 0;
        v[0] = x;
        z[0] = -std::numeric_limits<double>::infinity();
        z[1] = std::numeric_limits<double>::infinity();
      }
    }
    if (k < 0) return;  // no source in any column: rows are all without
    int j = 0;
    for (int q = 0; q < cols; ++q) {
      while (z[static_cast<std::size_t>(j) + 1] < q) ++j;
      const int x = v[static_cast<std::size_t>(j)];
      const double dx = (q - x) * cellW;
      out.distance[base + q] = std::sqrt(dx * dx + f[static_cast<std::size_t>(x)]);
      out.col[base + q] = x;
      out.row[base + q] = colRow[base + x];
    }
  });
  return out;
}

// The source cells of features on a grid: GDAL's rasterization (polygons
// the cells whose centre they hold, lines and points the cells GDAL's line
// drawing touches).
std::vector<unsigned char> BurnFeatures(const std::string& path, const Grid& grid, const std::string& layerName) {
  DatasetPtr src = data::OpenVector(path);
  std::string layer = layerName;
  if (!src) {
    const std::filesystem::path p(path);
    src = data::OpenVector(p.parent_path().string());
    layer = p.filename().string();
  }
  if (!src) Refuse("in_source_data: " + path + " names no raster or feature class GDAL can open");
  GDALDriverH mem = GDALGetDriverByName("MEM");
  DatasetPtr mask(GDALCreate(mem, "", grid.cols, grid.rows, 1, GDT_Byte, nullptr));
  GDALSetGeoTransform(mask.get(), const_cast<double*>(grid.gt));
  if (!grid.wkt.empty()) GDALSetProjection(mask.get(), grid.wkt.c_str());
  CPLStringList args;
  args.AddString("-burn");
  args.AddString("1");
  if (!layer.empty()) {
    args.AddString("-l");
    args.AddString(layer.c_str());
  }
  GDALRasterizeOptions* options = GDALRasterizeOptionsNew(args.List(), nullptr);
  int usage = 0;
  GDALDatasetH done = GDALRasterize(nullptr, mask.get(), src.get(), options, &usage);
  GDALRasterizeOptionsFree(options);
  if (!done) Fail("cannot burn the source features: " + GdalReason());
  std::vector<unsigned char> cells(static_cast<std::size_t>(grid.cols) * grid.rows);
  if (GDALRasterIO(GDALGetRasterBand(mask.get(), 1), GF_Read, 0, 0, grid.cols, grid.rows, cells.data(), grid.cols,
                   grid.rows, GDT_Byte, 0, 0) != CE_None)
    Fail("cannot read the burnt sources: " + GdalReason());
  return cells;
}

class EucDistance : public ToolBase {
 public:
  EucDistance() : ToolBase("EucDistance_ka") {}

  void Run(ToolRun& run) override {
    const std::string inPath = run.Path(0, "in_source_data");
    const std::string outPath = run.Path(1, "out_distance_raster");
    const double maxDistance = run.Double(2, "maximum_distance", 0.0);
    if (maxDistance < 0) Refuse("maximum_distance must not be below 0");
    std::string directionPath;
    if (!run.IsEmpty(4)) directionPath = run.Path(4, "out_direction_raster");

    Grid grid;
    std::vector<unsigned char> source;
    data::EnsureGdal();
    DatasetPtr probe = data::OpenRaster(inPath);
    if (probe) {
      probe.reset();
      const RasterInfo info = DescribeRaster(inPath, "in_source_data");
      grid = OutputGrid(run, {info}, 3);
      const RasterInfo seen = OnGridInfo(info, grid);
      const NoDataTest noData(seen);
      GridHandle h = OpenOnGrid(info, grid, "near");
      const std::size_t n = static_cast<std::size_t>(grid.cols) * grid.rows;
      source.resize(n);
      // Integer cells are read as such (a quarter of the memory of reals).
      if (ReadTypeFor(seen) == GDT_Int32) {
        std::vector<std::int32_t> cells(n);
        if (GDALRasterIO(GDALGetRasterBand(h.Get(), 1), GF_Read, 0, 0, grid.cols, grid.rows, cells.data(), grid.cols,
                         grid.rows, GDT_Int32, 0, 0) != CE_None)
          Fail("cannot read " + inPath + ": " + GdalReason());
        for (std::size_t i = 0; i < n; ++i) source[i] = noData.Int(cells[i]) ? 0 : 1;
      } else {
        std::vector<double> cells(n);
        if (GDALRasterIO(GDALGetRasterBand(h.Get(), 1), GF_Read, 0, 0, grid.cols, grid.rows, cells.data(), grid.cols,
                         grid.rows, GDT_Float64, 0, 0) != CE_None)
          Fail("cannot read " + inPath + ": " + GdalReason());
        for (std::size_t i = 0; i < n; ++i) source[i] = noData.Real(cells[i]) ? 0 : 1;
      }
    } else {
      FeatureExtent(run, inPath, &grid);
      source = BurnFeatures(inPath, grid, layer_);
    }
    run.Progress(0.2);
    if (std::find(source.begin(), source.end(), 1) == source.end())
      Refuse("in_source_data: no cell of the output grid is a source");
    const Nearest near = Transform(source, grid.cols, grid.rows, grid.CellWidth(), grid.CellHeight(), run.Threads());
    run.Progress(0.7);

    const std::size_t n = near.distance.size();
    const float nodata = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> distance(n), direction(directionPath.empty() ? 0 : n);
    for (std::size_t i = 0; i < n; ++i) {
      const double d = near.distance[i];
      const bool out = !std::isfinite(d) || (maxDistance > 0 && d > maxDistance);
      distance[i] = out ? nodata : static_cast<float>(d);
      if (direction.empty()) continue;
      if (out) {
        direction[i] = nodata;
        continue;
      }
      const int c = static_cast<int>(i % grid.cols), r = static_cast<int>(i / grid.cols);
      if (near.col[i] == c && near.row[i] == r) {
        direction[i] = 0;  // a source cell
        continue;
      }
      // Degrees clockwise from north toward the nearest source; north is 360.
      const double dx = (near.col[i] - c) * grid.CellWidth(), dy = (r - near.row[i]) * grid.CellHeight();
      double a = std::atan2(dx, dy) * 180.0 / kPi;
      if (a <= 0) a += 360.0;
      direction[i] = static_cast<float>(a);
    }
    auto write = [&](const std::string& path, const std::vector<float>& cells) {
      auto file = std::make_unique<OutputFile>(path);
      DatasetPtr ds = CreateRaster(file->PartPath(), RasterDriverFor(path), grid, GDT_Float32,
                                   std::numeric_limits<double>::quiet_NaN(), run.Threads());
      if (GDALRasterIO(GDALGetRasterBand(ds.get(), 1), GF_Write, 0, 0, grid.cols, grid.rows,
                       const_cast<float*>(cells.data()), grid.cols, grid.rows, GDT_Float32, 0, 0) != CE_None)
        Fail("cannot write " + path + ": " + GdalReason());
      CloseWritten(std::move(ds), path);
      return file;
    };
    // Both written before either is put in place.
    std::unique_ptr<OutputFile> a = write(outPath, distance), b;
    if (!direction.empty()) b = write(directionPath, direction);
    run.Progress(1.0);
    a->Commit();
    if (b) b->Commit();
  }

 private:
  // The grid of features: their extent (or the extent setting), the cell
  // size of the parameter or the setting, else the extent's shorter side
  // over 250.
  void FeatureExtent(const ToolRun& run, const std::string& path, Grid* grid) {
    DatasetPtr src = data::OpenVector(path);
    OGRLayerH layer = nullptr;
    if (src) {
      if (GDALDatasetGetLayerCount(src.get()) != 1)
        Refuse("in_source_data: " + path + " holds several layers: name one as " + path + "/LAYER");
      layer = GDALDatasetGetLayer(src.get(), 0);
    } else {
      const std::filesystem::path p(path);
      if (p.has_parent_path()) src = data::OpenVector(p.parent_path().string());
      if (src) layer = GDALDatasetGetLayerByName(src.get(), p.filename().string().c_str());
    }
    if (!layer) {
      const std::string why = data::LocalDataRefusal(path);
      if (!why.empty()) Refuse("in_source_data: refused to open " + why + " (the host opens local data only)");
      Refuse("in_source_data: " + path + " names no raster or feature class GDAL can open");
    }
    layer_ = OGR_L_GetName(layer);
    OGREnvelope e;
    if (OGR_L_GetExtent(layer, &e, TRUE) != OGRERR_NONE) Refuse("in_source_data: " + path + " has no extent");
    std::string wkt;
    if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer)) {
      char* text = nullptr;
      if (OSRExportToWkt(srs, &text) == OGRERR_NONE && text) wkt = text;
      CPLFree(text);
    }
    double side = std::min(e.MaxX - e.MinX, e.MaxY - e.MinY);
    if (!(side > 0)) side = std::max(e.MaxX - e.MinX, e.MaxY - e.MinY);
    const double cell = side > 0 ? side / 250.0 : 1.0;
    double bounds[4] = {e.MinX, e.MinY, e.MaxX, e.MaxY};
    if (!(bounds[2] > bounds[0])) bounds[2] = bounds[0] + cell;
    if (!(bounds[3] > bounds[1])) bounds[3] = bounds[1] + cell;
    *grid = GridForBounds(run, bounds, cell, 3, wkt);
  }

  std::string layer_;
};

}  // namespace

ComPtr<IGPToolExecute> MakeEucDistance() { return MakeTool<EucDistance>(); }

}  // namespace ka::host::tools
