/*
 * Turns vector layers into the plain values the raster tools compute with, and writes their
 * real-valued results. OpenFeatures yields a layer together with the dataset that owns it; the
 * readers then walk that layer and copy out points, polylines or geometries, so their results
 * outlive the dataset. The readers share the layer's one read cursor, which is why each rewinds it
 * first. An interpolation tool calls ReadPointSurface, then WritePointSurface, which runs the
 * kernel, writes a part file and commits it. A tool with several outputs calls WriteRealRaster
 * itself and commits once all of them are written.
 */
#include "host/tools/feature_input.h"

#include <cpl_conv.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include "framework/host_layers.h"
#include "host/toolkernels/grid_geometry.h"
#include "platform/bstr.h"

namespace ka::host::tools {

// Tries the whole path as a dataset first, then its parent as the dataset and its last part as a
// layer: data/town.gpkg/roads opens data/town.gpkg and looks up roads. The layer handle belongs to
// the dataset, so it is valid only while the returned source lives.
FeatureSource OpenFeatures(const std::string& path, const char* name) {
  FeatureSource s;
  s.dataset = data::OpenVector(path);
  if (!s.dataset) {
    const std::filesystem::path p(path);
    if (p.has_parent_path()) {
      s.dataset = data::OpenVector(p.parent_path().string());
      if (s.dataset) s.layer = GDALDatasetGetLayerByName(s.dataset.get(), p.filename().string().c_str());
    }
    if (!s.layer) {
      // Asked only after both attempts failed, so that a path turned down by the local-data policy
      // gets that reason rather than the general message.
      const std::string why = data::LocalDataRefusal(path);
      if (!why.empty()) Refuse(std::string(name) + ": refused to open " + why + " (the host opens local data only)");
      Refuse(std::string(name) + ": " + path + " names no feature class GDAL can open");
    }
  } else {
    if (GDALDatasetGetLayerCount(s.dataset.get()) != 1)
      Refuse(std::string(name) + ": " + path + " holds several layers: name one as " + path + "/LAYER");
    s.layer = GDALDatasetGetLayer(s.dataset.get(), 0);
  }
  s.layerName = OGR_L_GetName(s.layer);
  return s;
}

LayerFrame FrameOf(const FeatureSource& source, const std::string& path, const char* name) {
  LayerFrame f;
  OGREnvelope e;
  // The comparisons are negated so that a NaN bound is refused too, as it fails every comparison.
  if (OGR_L_GetExtent(source.layer, &e, TRUE) != OGRERR_NONE || !(e.MaxX >= e.MinX) || !(e.MaxY >= e.MinY))
    Refuse(std::string(name) + ": " + path + " has no features to take an extent from");
  f.bounds[0] = e.MinX, f.bounds[1] = e.MinY, f.bounds[2] = e.MaxX, f.bounds[3] = e.MaxY;
  if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(source.layer)) {
    char* text = nullptr;
    if (OSRExportToWkt(srs, &text) == OGRERR_NONE && text) f.wkt = text;
    CPLFree(text);
  }
  // Taken before either side is widened, so both use the same cell. A single point at (10, 20)
  // gives cell 1 and bounds 10, 20, 11, 21: the minimum corner stays in place.
  const double cell = DefaultCellSize(f);
  if (!(f.bounds[2] > f.bounds[0])) f.bounds[2] = f.bounds[0] + cell;
  if (!(f.bounds[3] > f.bounds[1])) f.bounds[3] = f.bounds[1] + cell;
  return f;
}

// A frame of 1000 by 500 gives 500 / 250 = 2. When both sides are 0 there is nothing to divide,
// and the result is 1.
double DefaultCellSize(const LayerFrame& f) {
  const double w = f.bounds[2] - f.bounds[0], h = f.bounds[3] - f.bounds[1];
  double side = std::min(w, h);
  if (!(side > 0)) side = std::max(w, h);
  return side > 0 ? side / 250.0 : 1.0;
}

namespace {

// Descends through collections until it meets single points, giving each the feature's value: a
// multipoint of three parts with value 7 adds three points of z 7. Lines and polygons add nothing,
// since their vertices are not sub-geometries. Flattening the type lets points with Z or M match
// as well.
void AddPoints(OGRGeometryH g, double z, std::vector<toolkernels::ScatterPoint>& out) {
  const OGRwkbGeometryType t = wkbFlatten(OGR_G_GetGeometryType(g));
  if (t == wkbPoint) {
    if (!OGR_G_IsEmpty(g)) out.push_back({OGR_G_GetX(g, 0), OGR_G_GetY(g, 0), z});
    return;
  }
  for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) AddPoints(OGR_G_GetGeometryRef(g, i), z, out);
}

// Collects lines at any depth; a polygon gets here through its rings, which are its
// sub-geometries. Only the stored vertices of a circular string are copied, so its arcs become
// straight segments.
void AddLines(OGRGeometryH g, std::vector<toolkernels::Polyline>& out) {
  const OGRwkbGeometryType t = wkbFlatten(OGR_G_GetGeometryType(g));
  if (t == wkbLineString || t == wkbLinearRing || t == wkbCircularString) {
    toolkernels::Polyline line;
    const int n = OGR_G_GetPointCount(g);
    for (int i = 0; i < n; ++i) line.push_back({OGR_G_GetX(g, i), OGR_G_GetY(g, i)});
    if (!line.empty()) out.push_back(std::move(line));
    return;
  }
  for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i) AddLines(OGR_G_GetGeometryRef(g, i), out);
}

// Destroys each feature at the end of its loop pass, along with the geometry it owns; a geometry
// reference must not be kept beyond that.
struct FeatureCloser {
  void operator()(void* f) const { OGR_F_Destroy(static_cast<OGRFeatureH>(f)); }
};

}  // namespace

std::vector<toolkernels::ScatterPoint> ReadPoints(const FeatureSource& source, const std::string& field,
                                                  const char* name) {
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(source.layer);
  const int index = OGR_FD_GetFieldIndex(defn, field.c_str());
  if (index < 0) Refuse("in_point_features: the layer " + source.layerName + " has no field " + field);
  const OGRFieldType type = OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, index));
  if (type != OFTReal && type != OFTInteger && type != OFTInteger64)
    Refuse(std::string(name) + ": " + field + " is not a number field");
  std::vector<toolkernels::ScatterPoint> points;
  // An earlier pass may have left the cursor at the layer's end, where the loop would find
  // nothing.
  OGR_L_ResetReading(source.layer);
  for (;;) {
    std::unique_ptr<void, FeatureCloser> f(OGR_L_GetNextFeature(source.layer));
    if (!f) break;
    if (!OGR_F_IsFieldSetAndNotNull(f.get(), index)) continue;
    OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
    if (!g) continue;
    const double z = OGR_F_GetFieldAsDouble(f.get(), index);
    // NaN and infinite values are dropped along with the nulls, so the kernels get finite z values
    // only.
    if (std::isfinite(z)) AddPoints(g, z, points);
  }
  return points;
}

std::vector<toolkernels::Polyline> ReadPolylines(const FeatureSource& source) {
  std::vector<toolkernels::Polyline> lines;
  OGR_L_ResetReading(source.layer);
  for (;;) {
    std::unique_ptr<void, FeatureCloser> f(OGR_L_GetNextFeature(source.layer));
    if (!f) break;
    if (OGRGeometryH g = OGR_F_GetGeometryRef(f.get())) AddLines(g, lines);
  }
  return lines;
}

// Cloned because the geometry belongs to its feature, which is destroyed before the next one is
// read.
Geometries::Geometries(const FeatureSource& source) {
  OGR_L_ResetReading(source.layer);
  for (;;) {
    std::unique_ptr<void, FeatureCloser> f(OGR_L_GetNextFeature(source.layer));
    if (!f) break;
    if (OGRGeometryH g = OGR_F_GetGeometryRef(f.get())) all_.push_back(OGR_G_Clone(g));
  }
}

// The clones belong to this object alone; copying is deleted in the header, so none is destroyed
// twice.
Geometries::~Geometries() {
  for (OGRGeometryH g : all_) OGR_G_DestroyGeometry(g);
}

PointSurface ReadPointSurface(const ToolRun& run) {
  PointSurface s;
  const std::string inPath = run.Path(0, "in_point_features");
  s.outPath = run.Path(2, "out_raster");
  std::string field;
  if (auto f = run.Unwrapped(1).As<IGPField>()) {
    Bstr n;
    if (SUCCEEDED(f->get_Name(n.Out()))) field = n.Utf8();
  }
  // Text is the fallback both when the parameter holds no field object and when that object yields
  // no name.
  if (field.empty()) field = run.Text(1, "z_field", "");
  if (field.empty()) Refuse("z_field names no field");
  const FeatureSource features = OpenFeatures(inPath, "in_point_features");
  s.points = ReadPoints(features, field, "z_field");
  if (s.points.empty()) Refuse("in_point_features: no point with a value of " + field);
  // The extent is that of the whole layer, so features left out for a null value still widen the
  // grid.
  const LayerFrame frame = FrameOf(features, inPath, "in_point_features");
  s.grid = GridForBounds(run, frame.bounds, DefaultCellSize(frame), 3, frame.wkt);
  return s;
}

// Translates the kernels' exception for an unusable grid into a refusal, so callers need no
// handler of their own.
toolkernels::GridGeometry KernelGrid(const Grid& grid) {
  try {
    return toolkernels::GridFromGeoTransform(grid.gt, grid.cols, grid.rows);
  } catch (const std::invalid_argument& e) {
    Refuse(std::string("the output grid: ") + e.what());
  }
}

std::unique_ptr<OutputFile> WriteRealRaster(const ToolRun& run, const std::string& path, const Grid& grid,
                                            std::vector<float> cells) {
  // Done in place, which is why the vector is taken by value. Infinite results become NoData as
  // well, and NaN matches the NoData value the raster is created with.
  for (float& v : cells)
    if (v == toolkernels::kNoData || !std::isfinite(v)) v = std::numeric_limits<float>::quiet_NaN();
  auto out = std::make_unique<OutputFile>(path);
  DatasetPtr ds = CreateRaster(out->PartPath(), RasterDriverFor(path), grid, GDT_Float32,
                               std::numeric_limits<double>::quiet_NaN(), run.Threads());
  if (GDALRasterIO(GDALGetRasterBand(ds.get(), 1), GF_Write, 0, 0, grid.cols, grid.rows, cells.data(), grid.cols,
                   grid.rows, GDT_Float32, 0, 0) != CE_None)
    Fail("cannot write " + path + ": " + GdalReason());
  // Closing flushes the cells to the part file, so the caller can commit a complete raster at any
  // later moment.
  CloseWritten(std::move(ds), path);
  return out;
}

void WritePointSurface(const ToolRun& run, const PointSurface& surface, const SurfaceKernel& kernel) {
  run.Progress(0.1);
  std::vector<float> cells;
  try {
    cells = kernel(KernelGrid(surface.grid), surface.points);
  } catch (const std::invalid_argument& e) {
    // Only invalid_argument, a kernel's objection to its input, is turned into a refusal; other
    // exceptions pass through unchanged. No output file has been started by then.
    Refuse(e.what());
  }
  run.Progress(0.9);
  std::unique_ptr<OutputFile> out = WriteRealRaster(run, surface.outPath, surface.grid, std::move(cells));
  run.Progress(1.0);
  out->Commit();
}

}  // namespace ka::host::tools
