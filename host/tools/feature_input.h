// Feature classes as the tools read them: a vector file of one layer or
// "dataset/layer", opened through the local-data policy; the points of a
// layer with a number field, its lines (barriers) and its geometries (to
// burn onto a grid). Internal to the tool module.
#pragma once

#include <ogr_api.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/toolkernels/barrier_index.h"
#include "host/toolkernels/point_index.h"
#include "host/tools/raster_grid.h"

namespace ka::host::tools {

struct FeatureSource {
  DatasetPtr dataset;
  OGRLayerH layer = nullptr;
  std::string layerName;
};

// Refuses (naming the parameter) a path that names no feature class.
FeatureSource OpenFeatures(const std::string& path, const char* name);

// A layer's extent (xmin, ymin, xmax, ymax) and spatial reference (WKT,
// empty when unknown); refuses a layer without features.
struct LayerFrame {
  double bounds[4] = {0, 0, 0, 0};
  std::string wkt;
};
LayerFrame FrameOf(const FeatureSource& source, const std::string& path, const char* name);

// The cell size of a grid over `frame` when the settings give none: the
// shorter side of the extent over 250 (the longer one for a line of
// points), so that the grid is some 250 cells across.
double DefaultCellSize(const LayerFrame& frame);

// Every point of the layer (each part of a multipoint) with the value of
// a number field; features whose value is null, or without a geometry, are
// left out. Refuses a field the layer does not have or that holds no
// numbers.
std::vector<toolkernels::ScatterPoint> ReadPoints(const FeatureSource& source, const std::string& field,
                                                  const char* name);

// Every line of the layer: line strings, the parts of multi-line strings
// and the rings of polygons.
std::vector<toolkernels::Polyline> ReadPolylines(const FeatureSource& source);

// Owned copies of the layer's geometries.
class Geometries {
 public:
  explicit Geometries(const FeatureSource& source);
  ~Geometries();
  Geometries(const Geometries&) = delete;
  Geometries& operator=(const Geometries&) = delete;
  const std::vector<OGRGeometryH>& All() const { return all_; }

 private:
  std::vector<OGRGeometryH> all_;
};

// What both interpolation tools read from their first four parameters
// (in_point_features, z_field, out_raster, cell_size): the points with a
// value, the output grid over their extent (or as the settings say) and
// the output's path. Refuses a layer without a point that has a value.
struct PointSurface {
  std::vector<toolkernels::ScatterPoint> points;
  Grid grid;
  std::string outPath;
};
PointSurface ReadPointSurface(const ToolRun& run);

// The kernels' grid of a tool's output grid.
toolkernels::GridGeometry KernelGrid(const Grid& grid);

// Writes real cells (the kernels' NoData as the module's NaN) as a new
// 32-bit real raster into the part file of `path`; the caller commits it
// once every output of the tool is written. The cells are taken over.
std::unique_ptr<OutputFile> WriteRealRaster(const ToolRun& run, const std::string& path, const Grid& grid,
                                            std::vector<float> cells);

// The rest of an interpolation tool once its points are read: the kernel's
// cells over the grid (the kernel's refusal of its input, as a refusal of
// the tool's), written as the output raster and committed, with progress
// from 0.1 to 1.
using SurfaceKernel = std::function<std::vector<float>(const toolkernels::GridGeometry& grid,
                                                       const std::vector<toolkernels::ScatterPoint>& points)>;
void WritePointSurface(const ToolRun& run, const PointSurface& surface, const SurfaceKernel& kernel);

}  // namespace ka::host::tools
