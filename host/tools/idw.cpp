// IDW_ka: each cell the inverse distance weighted mean of the points its
// search finds (the search radius value's host radius object: a fixed
// distance with a minimum count, or a count of nearest points within an
// optional distance); points on the far side of a barrier line do not count
// (docs/tools.md).
#include <cpl_string.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "framework/host_layers.h"
#include "framework/search_services.h"
#include "host/tools/raster_grid.h"
#include "host/tools/tool_classes.h"
#include "interfaces/ka_surface_models.h"
#include "platform/variant.h"

namespace ka::host::tools {

namespace {

struct Point {
  double x, y, z;
};
struct Segment {
  double x0, y0, x1, y1;
};

// A feature class by path: a vector file of one layer, or "dataset/layer".
struct Layer {
  DatasetPtr dataset;
  OGRLayerH layer = nullptr;
};
Layer OpenLayer(const std::string& path, const char* name) {
  Layer l;
  l.dataset = data::OpenVector(path);
  if (l.dataset) {
    if (GDALDatasetGetLayerCount(l.dataset.get()) != 1)
      Refuse(std::string(name) + ": " + path + " holds several layers: name one as " + path + "/LAYER");
    l.layer = GDALDatasetGetLayer(l.dataset.get(), 0);
    return l;
  }
  const std::filesystem::path p(path);
  if (p.has_parent_path()) l.dataset = data::OpenVector(p.parent_path().string());
  if (l.dataset) l.layer = GDALDatasetGetLayerByName(l.dataset.get(), p.filename().string().c_str());
  if (!l.layer) {
    const std::string why = data::LocalDataRefusal(path);
    if (!why.empty()) Refuse(std::string(name) + ": refused to open " + why + " (the host opens local data only)");
    Refuse(std::string(name) + ": " + path + " names no feature class GDAL can open");
  }
  return l;
}

void AddPoints(OGRGeometryH g, double z, std::vector<Point>* out) {
  const OGRwkbGeometryType t = wkbFlatten(OGR_G_GetGeometryType(g));
  if (t == wkbPoint) {
    out->push_back({OGR_G_GetX(g, 0), OGR_G_GetY(g, 0), z});
    return;
  }
  for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) AddPoints(OGR_G_GetGeometryRef(g, i), z, out);
}

void AddSegments(OGRGeometryH g, std::vector<Segment>* out) {
  const int parts = OGR_G_GetGeometryCount(g);
  if (parts > 0) {
    for (int i = 0; i < parts; ++i) AddSegments(OGR_G_GetGeometryRef(g, i), out);
    return;
  }
  const int n = OGR_G_GetPointCount(g);
  for (int i = 0; i + 1 < n; ++i)
    out->push_back({OGR_G_GetX(g, i), OGR_G_GetY(g, i), OGR_G_GetX(g, i + 1), OGR_G_GetY(g, i + 1)});
}

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Whether the segments (p, q) and s cross or touch.
bool Crosses(double px, double py, double qx, double qy, const Segment& s) {
  const double rx = qx - px, ry = qy - py, sx = s.x1 - s.x0, sy = s.y1 - s.y0;
  const double d = Cross(rx, ry, sx, sy);
  const double wx = s.x0 - px, wy = s.y0 - py;
  if (d == 0) return false;  // parallel: a line along the way does not stand between
  const double t = Cross(wx, wy, sx, sy) / d, u = Cross(wx, wy, rx, ry) / d;
  return t >= 0 && t <= 1 && u >= 0 && u <= 1;
}

// Points in buckets of a regular grid, searched ring by ring outward.
class PointIndex {
 public:
  PointIndex(const std::vector<Point>& points, double bucket) : points_(points), size_(bucket) {
    minX_ = minY_ = std::numeric_limits<double>::infinity();
    double maxX = -minX_, maxY = -minY_;
    for (const Point& p : points) {
      minX_ = std::min(minX_, p.x);
      minY_ = std::min(minY_, p.y);
      maxX = std::max(maxX, p.x);
      maxY = std::max(maxY, p.y);
    }
    cols_ = static_cast<int>(std::min(4096.0, std::floor((maxX - minX_) / size_) + 1));
    rows_ = static_cast<int>(std::min(4096.0, std::floor((maxY - minY_) / size_) + 1));
    size_ = std::max((maxX - minX_) / cols_, (maxY - minY_) / rows_) * (1 + 1e-12) + 1e-300;
    buckets_.resize(static_cast<std::size_t>(cols_) * rows_);
    for (std::size_t i = 0; i < points.size(); ++i) buckets_[Bucket(points[i].x, points[i].y)].push_back(i);
  }

  // The points in distance order from (x, y) that `keep` admits, until
  // `enough` says the list is complete for the distance reached.
  template <class Keep, class Enough>
  void Nearest(double x, double y, const Keep& keep, const Enough& enough,
               std::vector<std::pair<double, std::size_t>>* found) const {
    found->clear();
    const int bc = Clamp(static_cast<int>(std::floor((x - minX_) / size_)), cols_);
    const int br = Clamp(static_cast<int>(std::floor((y - minY_) / size_)), rows_);
    std::vector<std::pair<double, std::size_t>> pending;
    const int maxRing = std::max(cols_, rows_);
    for (int ring = 0; ring <= maxRing; ++ring) {
      for (int r = br - ring; r <= br + ring; ++r)
        for (int c = bc - ring; c <= bc + ring; ++c) {
          if (std::max(std::abs(r - br), std::abs(c - bc)) != ring) continue;
          if (r < 0 || c < 0 || r >= rows_ || c >= cols_) continue;
          for (std::size_t i : buckets_[static_cast<std::size_t>(r) * cols_ + c]) {
            const double d = std::hypot(points_[i].x - x, points_[i].y - y);
            if (keep(i, d)) pending.emplace_back(d, i);
          }
        }
      // Every point nearer than the ring's inner edge has been seen.
      const double reached = ring * size_ + std::min({x - (minX_ + bc * size_), minX_ + (bc + 1) * size_ - x,
                                                      y - (minY_ + br * size_), minY_ + (br + 1) * size_ - y});
      std::sort(pending.begin(), pending.end());
      std::size_t k = 0;
      while (k < pending.size() && pending[k].first <= reached) ++k;
      if (enough(k, reached) || ring == maxRing) {
        found->assign(pending.begin(),
                      ring == maxRing ? pending.end() : pending.begin() + static_cast<std::ptrdiff_t>(k));
        return;
      }
    }
  }

 private:
  static int Clamp(int v, int n) { return std::max(0, std::min(v, n - 1)); }
  std::size_t Bucket(double x, double y) const {
    const int c = Clamp(static_cast<int>(std::floor((x - minX_) / size_)), cols_);
    const int r = Clamp(static_cast<int>(std::floor((y - minY_) / size_)), rows_);
    return static_cast<std::size_t>(r) * cols_ + c;
  }
  const std::vector<Point>& points_;
  double size_, minX_, minY_;
  int cols_ = 1, rows_ = 1;
  std::vector<std::vector<std::size_t>> buckets_;
};

double VariantNumber(const VARIANT& v, double fallback) {
  switch (v.vt) {
    case VT_I4:
      return v.lVal;
    case VT_R8:
      return v.dblVal;
    default:
      return fallback;
  }
}

class Idw : public ToolBase {
 public:
  Idw() : ToolBase("IDW_ka") {}

  void Run(ToolRun& run) override {
    const std::string inPath = run.Path(0, "in_point_features");
    const std::string outPath = run.Path(2, "out_raster");
    const double power = run.Double(4, "power", 2.0);
    if (!(power > 0)) Refuse("power must be above 0");
    std::string field;
    if (auto f = run.Unwrapped(1).As<IGPField>()) {
      Bstr n;
      if (SUCCEEDED(f->get_Name(n.Out()))) field = n.Utf8();
    }
    if (field.empty()) field = run.Text(1, "z_field", "");
    if (field.empty()) Refuse("z_field names no field");

    // The search, through the radius value's host radius object.
    LONG kind = RasterRadiusVariable, count = 12;
    double distance = 0;
    if (!run.IsEmpty(5)) {
      auto ps = run.Unwrapped(5).As<IGPKaRadiusPS>();
      if (!ps) Refuse("search_radius does not hold a search radius");
      ComPtr<IRasterRadius> radius;
      if (FAILED(ps->get_HostRadius(radius.Put())) || !radius) Refuse("search_radius holds no search");
      radius->get_Kind(&kind);
      VARIANT extra;
      VariantInit(&extra);
      if (kind == RasterRadiusFixed) {
        radius->QueryFixed(&distance, &extra);
        count = static_cast<LONG>(VariantNumber(extra, 0));
      } else if (kind == RasterRadiusVariable) {
        radius->QueryVariable(&count, &extra);
        distance = VariantNumber(extra, 0);
      } else {
        Refuse("search_radius holds no search");
      }
      VariantClear(&extra);
    }
    if (kind == RasterRadiusFixed && !(distance > 0)) Refuse("a fixed search radius must be above 0");
    if (kind == RasterRadiusVariable && count < 1) Refuse("a variable search needs at least one point");

    Layer points = OpenLayer(inPath, "in_point_features");
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(points.layer);
    const int zIndex = OGR_FD_GetFieldIndex(defn, field.c_str());
    if (zIndex < 0) Refuse("in_point_features: " + inPath + " has no field " + field);
    const OGRFieldType zt = OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, zIndex));
    if (zt != OFTReal && zt != OFTInteger && zt != OFTInteger64) Refuse("z_field: " + field + " is not a number field");
    std::vector<Point> pts;
    OGR_L_ResetReading(points.layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(points.layer)) {
      OGRGeometryH g = OGR_F_GetGeometryRef(f);
      if (g && OGR_F_IsFieldSetAndNotNull(f, zIndex)) AddPoints(g, OGR_F_GetFieldAsDouble(f, zIndex), &pts);
      OGR_F_Destroy(f);
    }
    if (pts.empty()) Refuse("in_point_features: no point with a value of " + field);
    std::vector<Segment> barriers;
    if (!run.IsEmpty(6)) {
      Layer b = OpenLayer(run.Path(6, "in_barrier_polyline_features"), "in_barrier_polyline_features");
      OGR_L_ResetReading(b.layer);
      while (OGRFeatureH f = OGR_L_GetNextFeature(b.layer)) {
        if (OGRGeometryH g = OGR_F_GetGeometryRef(f)) AddSegments(g, &barriers);
        OGR_F_Destroy(f);
      }
    }

    OGREnvelope e;
    if (OGR_L_GetExtent(points.layer, &e, TRUE) != OGRERR_NONE) Refuse("in_point_features: no extent");
    std::string wkt;
    if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(points.layer)) {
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
    const Grid grid = GridForBounds(run, bounds, cell, 3, wkt);

    const PointIndex index(pts, std::max(side, cell) / std::max(1.0, std::sqrt(static_cast<double>(pts.size()))));
    const std::size_t n = static_cast<std::size_t>(grid.cols) * grid.rows;
    std::vector<float> out(n, std::numeric_limits<float>::quiet_NaN());
    auto rowWork = [&](int r, std::vector<std::pair<double, std::size_t>>& found) {
      const double y = grid.MaxY() - (r + 0.5) * grid.CellHeight();
      for (int c = 0; c < grid.cols; ++c) {
        const double x = grid.MinX() + (c + 0.5) * grid.CellWidth();
        auto visible = [&](std::size_t i, double) {
          for (const Segment& s : barriers)
            if (Crosses(x, y, pts[i].x, pts[i].y, s)) return false;
          return true;
        };
        if (kind == RasterRadiusFixed) {
          // Every point within the distance; at least `count` nearest.
          const auto need = static_cast<std::size_t>(std::max<LONG>(count, 0));
          index.Nearest(
              x, y, visible, [&](std::size_t k, double reached) { return reached >= distance && k >= need; }, &found);
          std::size_t keep = 0;
          while (keep < found.size() && (found[keep].first <= distance || keep < need)) ++keep;
          found.resize(keep);
        } else {
          const auto need = static_cast<std::size_t>(count);
          index.Nearest(
              x, y, visible,
              [&](std::size_t k, double reached) { return k >= need || (distance > 0 && reached >= distance); },
              &found);
          if (found.size() > need) found.resize(need);
          if (distance > 0)
            while (!found.empty() && found.back().first > distance) found.pop_back();
        }
        if (found.empty()) continue;
        // A cell on a point takes the points there.
        double sum = 0, weights = 0;
        std::size_t at = 0;
        for (const auto& [d, i] : found)
          if (d == 0) {
            sum += pts[i].z;
            ++at;
          }
        if (at > 0) {
          out[static_cast<std::size_t>(r) * grid.cols + c] = static_cast<float>(sum / at);
          continue;
        }
        for (const auto& [d, i] : found) {
          const double w = 1.0 / std::pow(d, power);
          sum += w * pts[i].z;
          weights += w;
        }
        out[static_cast<std::size_t>(r) * grid.cols + c] = static_cast<float>(sum / weights);
      }
    };
    const int threads = std::max(1, std::min(run.Threads(), grid.rows));
    std::vector<std::thread> pool;
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex m;
    auto worker = [&] {
      try {
        std::vector<std::pair<double, std::size_t>> found;
        for (int r; (r = next.fetch_add(1)) < grid.rows && !run.Stopped().load();) rowWork(r, found);
      } catch (...) {
        std::lock_guard lock(m);
        if (!failure) failure = std::current_exception();
      }
    };
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    run.Progress(0.9);

    OutputFile file(outPath);
    DatasetPtr ds = CreateRaster(file.PartPath(), RasterDriverFor(outPath), grid, GDT_Float32,
                                 std::numeric_limits<double>::quiet_NaN(), run.Threads());
    if (GDALRasterIO(GDALGetRasterBand(ds.get(), 1), GF_Write, 0, 0, grid.cols, grid.rows, out.data(), grid.cols,
                     grid.rows, GDT_Float32, 0, 0) != CE_None)
      Fail("cannot write " + outPath + ": " + GdalReason());
    CloseWritten(std::move(ds), outPath);
    run.Progress(1.0);
    file.Commit();
  }
};

}  // namespace

ComPtr<IGPToolExecute> MakeIdw() { return MakeTool<Idw>(); }

}  // namespace ka::host::tools
