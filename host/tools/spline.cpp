// Spline_ka: a local spline through the nearest points of each cell, in the
// regularized or the tension formulation: S(x, y) = a1 + a2 x + a3 y +
// Σ λj R(rj), with λ and a solved from the points (docs/tools.md). Eigen
// solves each cell's system; a cell whose nearest points are those of the
// cell before it reuses that cell's solution.
#include <cpl_string.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <Eigen/Dense>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "framework/host_layers.h"
#include "host/tools/raster_grid.h"
#include "host/tools/tool_classes.h"

namespace ka::host::tools {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEuler = 0.577215664901532860606512;

struct Point {
  double x, y, z;
};

// The basis of each formulation at distance r (R(0) = 0 for both).
struct Basis {
  bool tension = false;
  double weight = 0.1;
  double operator()(double r) const {
    if (r <= 0) return 0;
    if (tension) {
      // -1 / (2 π φ²) [ln(r φ / 2) + c + K0(r φ)], φ² the weight.
      const double phi = std::sqrt(weight);
      return -1.0 / (2 * kPi * weight) * (std::log(r * phi / 2) + kEuler + std::cyl_bessel_k(0.0, r * phi));
    }
    if (weight == 0) return r * r * std::log(r) / (8 * kPi);  // the thin-plate spline
    // 1 / (2 π) { r² / 4 [ln(r / 2τ) + c - 1] + τ² [K0(r / τ) + c + ln(r / 2τ)] }, τ² the weight.
    const double tau = std::sqrt(weight), l = std::log(r / (2 * tau));
    double k0 = 0;
    if (r / tau < 700) k0 = std::cyl_bessel_k(0.0, r / tau);
    return (r * r / 4 * (l + kEuler - 1) + weight * (k0 + kEuler + l)) / (2 * kPi);
  }
};

struct Layer {
  DatasetPtr dataset;
  OGRLayerH layer = nullptr;
};

Layer OpenPoints(const std::string& path) {
  Layer l;
  l.dataset = data::OpenVector(path);
  if (l.dataset) {
    if (GDALDatasetGetLayerCount(l.dataset.get()) != 1)
      Refuse("in_point_features: " + path + " holds several layers: name one as " + path + "/LAYER");
    l.layer = GDALDatasetGetLayer(l.dataset.get(), 0);
    return l;
  }
  const std::filesystem::path p(path);
  if (p.has_parent_path()) l.dataset = data::OpenVector(p.parent_path().string());
  if (l.dataset) l.layer = GDALDatasetGetLayerByName(l.dataset.get(), p.filename().string().c_str());
  if (!l.layer) {
    const std::string why = data::LocalDataRefusal(path);
    if (!why.empty()) Refuse("in_point_features: refused to open " + why + " (the host opens local data only)");
    Refuse("in_point_features: " + path + " names no feature class GDAL can open");
  }
  return l;
}

void AddPoints(OGRGeometryH g, double z, std::vector<Point>* out) {
  if (wkbFlatten(OGR_G_GetGeometryType(g)) == wkbPoint) {
    out->push_back({OGR_G_GetX(g, 0), OGR_G_GetY(g, 0), z});
    return;
  }
  for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) AddPoints(OGR_G_GetGeometryRef(g, i), z, out);
}

// Points in square buckets; the k nearest of a place, ring by ring.
class Buckets {
 public:
  Buckets(const std::vector<Point>& pts, double size) : pts_(pts) {
    minX_ = minY_ = std::numeric_limits<double>::infinity();
    double maxX = -minX_, maxY = -minY_;
    for (const Point& p : pts) {
      minX_ = std::min(minX_, p.x);
      minY_ = std::min(minY_, p.y);
      maxX = std::max(maxX, p.x);
      maxY = std::max(maxY, p.y);
    }
    cols_ = static_cast<int>(std::clamp(std::floor((maxX - minX_) / size) + 1, 1.0, 2048.0));
    rows_ = static_cast<int>(std::clamp(std::floor((maxY - minY_) / size) + 1, 1.0, 2048.0));
    size_ = std::max({(maxX - minX_) / cols_, (maxY - minY_) / rows_, 1e-9}) * (1 + 1e-12);
    cells_.resize(static_cast<std::size_t>(cols_) * rows_);
    for (std::size_t i = 0; i < pts.size(); ++i) cells_[Index(pts[i].x, pts[i].y)].push_back(i);
  }
  // The k nearest points (fewer when there are fewer), nearest first; ties
  // by the order the points were read.
  void Nearest(double x, double y, std::size_t k, std::vector<std::pair<double, std::size_t>>* out) const {
    out->clear();
    const int bc = Clamp(static_cast<int>(std::floor((x - minX_) / size_)), cols_);
    const int br = Clamp(static_cast<int>(std::floor((y - minY_) / size_)), rows_);
    const int rings = std::max(cols_, rows_);
    for (int ring = 0; ring <= rings; ++ring) {
      for (int r = br - ring; r <= br + ring; ++r)
        for (int c = bc - ring; c <= bc + ring; ++c) {
          if (std::max(std::abs(r - br), std::abs(c - bc)) != ring || r < 0 || c < 0 || r >= rows_ || c >= cols_)
            continue;
          for (std::size_t i : cells_[static_cast<std::size_t>(r) * cols_ + c])
            out->emplace_back(std::hypot(pts_[i].x - x, pts_[i].y - y), i);
        }
      const double reached = ring * size_ + std::min({x - (minX_ + bc * size_), minX_ + (bc + 1) * size_ - x,
                                                      y - (minY_ + br * size_), minY_ + (br + 1) * size_ - y});
      std::sort(out->begin(), out->end());
      std::size_t within = 0;
      while (within < out->size() && (*out)[within].first <= reached) ++within;
      if (within >= k || ring == rings) {
        if (out->size() > k) out->resize(k);
        return;
      }
    }
  }

 private:
  static int Clamp(int v, int n) { return std::max(0, std::min(v, n - 1)); }
  std::size_t Index(double x, double y) const {
    return static_cast<std::size_t>(Clamp(static_cast<int>(std::floor((y - minY_) / size_)), rows_)) * cols_ +
           Clamp(static_cast<int>(std::floor((x - minX_) / size_)), cols_);
  }
  const std::vector<Point>& pts_;
  double minX_, minY_, size_ = 1;
  int cols_ = 1, rows_ = 1;
  std::vector<std::vector<std::size_t>> cells_;
};

// The spline of a set of points, in coordinates about their centre.
struct LocalSpline {
  std::vector<std::size_t> ids;
  Eigen::VectorXd lambda;
  double a[3] = {0, 0, 0};
  double cx = 0, cy = 0;
  bool ok = false;
};

LocalSpline Solve(const std::vector<Point>& pts, std::vector<std::size_t> ids, const Basis& basis) {
  LocalSpline s;
  std::sort(ids.begin(), ids.end());
  s.ids = ids;
  const int n = static_cast<int>(ids.size());
  for (std::size_t i : ids) {
    s.cx += pts[i].x / n;
    s.cy += pts[i].y / n;
  }
  Eigen::MatrixXd m = Eigen::MatrixXd::Zero(n + 3, n + 3);
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(n + 3);
  for (int i = 0; i < n; ++i) {
    const Point& p = pts[ids[static_cast<std::size_t>(i)]];
    for (int j = i + 1; j < n; ++j) {
      const Point& q = pts[ids[static_cast<std::size_t>(j)]];
      m(i, j) = m(j, i) = basis(std::hypot(p.x - q.x, p.y - q.y));
    }
    m(i, n) = m(n, i) = 1;
    m(i, n + 1) = m(n + 1, i) = p.x - s.cx;
    m(i, n + 2) = m(n + 2, i) = p.y - s.cy;
    rhs(i) = p.z;
  }
  Eigen::FullPivLU<Eigen::MatrixXd> lu(m);
  if (lu.rank() < n + 3) return s;  // the points do not fix a plane (fewer than 3, or on a line)
  const Eigen::VectorXd x = lu.solve(rhs);
  s.lambda = x.head(n);
  s.a[0] = x(n);
  s.a[1] = x(n + 1);
  s.a[2] = x(n + 2);
  s.ok = true;
  return s;
}

double Evaluate(const LocalSpline& s, const std::vector<Point>& pts, const Basis& basis, double x, double y) {
  double v = s.a[0] + s.a[1] * (x - s.cx) + s.a[2] * (y - s.cy);
  for (std::size_t k = 0; k < s.ids.size(); ++k)
    v += s.lambda(static_cast<Eigen::Index>(k)) * basis(std::hypot(pts[s.ids[k]].x - x, pts[s.ids[k]].y - y));
  return v;
}

class Spline : public ToolBase {
 public:
  Spline() : ToolBase("Spline_ka") {}

  void Run(ToolRun& run) override {
    const std::string inPath = run.Path(0, "in_point_features");
    const std::string outPath = run.Path(2, "out_raster");
    const std::string type = run.Text(4, "spline_type", "REGULARIZED");
    Basis basis;
    if (EqualsNoCaseAscii(type, "TENSION"))
      basis.tension = true;
    else if (!EqualsNoCaseAscii(type, "REGULARIZED"))
      Refuse("spline_type must be REGULARIZED or TENSION, not " + type);
    basis.weight = run.Double(5, "weight", 0.1);
    if (!(basis.weight >= 0) || (basis.tension && basis.weight == 0))
      Refuse("weight must be 0 or more (above 0 for TENSION)");
    const double count = run.Double(6, "number_points", 12);
    if (!(count >= 3 && count <= 512) || count != std::floor(count))
      Refuse("number_points must be a whole number from 3 to 512");
    std::string field;
    if (auto f = run.Unwrapped(1).As<IGPField>()) {
      Bstr n;
      if (SUCCEEDED(f->get_Name(n.Out()))) field = n.Utf8();
    }
    if (field.empty()) field = run.Text(1, "z_field", "");
    if (field.empty()) Refuse("z_field names no field");

    Layer points = OpenPoints(inPath);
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
    if (pts.size() < 3) Refuse("in_point_features: a spline needs at least 3 points");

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

    const auto k = static_cast<std::size_t>(count);
    const Buckets buckets(pts, std::max(side, cell) / std::max(1.0, std::sqrt(pts.size() / 4.0)));
    std::vector<float> out(static_cast<std::size_t>(grid.cols) * grid.rows, std::numeric_limits<float>::quiet_NaN());
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex m;
    auto worker = [&] {
      try {
        std::vector<std::pair<double, std::size_t>> near;
        std::vector<std::size_t> ids;
        LocalSpline last;
        for (int r; (r = next.fetch_add(1)) < grid.rows && !run.Stopped().load();) {
          const double y = grid.MaxY() - (r + 0.5) * grid.CellHeight();
          for (int c = 0; c < grid.cols; ++c) {
            const double x = grid.MinX() + (c + 0.5) * grid.CellWidth();
            buckets.Nearest(x, y, k, &near);
            ids.clear();
            for (const auto& [d, i] : near) ids.push_back(i);
            std::sort(ids.begin(), ids.end());
            if (ids != last.ids) last = Solve(pts, ids, basis);
            if (last.ok)
              out[static_cast<std::size_t>(r) * grid.cols + c] = static_cast<float>(Evaluate(last, pts, basis, x, y));
          }
        }
      } catch (...) {
        std::lock_guard lock(m);
        if (!failure) failure = std::current_exception();
      }
    };
    const int threads = std::max(1, std::min(run.Threads(), grid.rows));
    std::vector<std::thread> pool;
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

ComPtr<IGPToolExecute> MakeSpline() { return MakeTool<Spline>(); }

}  // namespace ka::host::tools
