// EucDistance_ka: the straight-line distance from each cell to the nearest
// source cell (a raster's cells that hold a value, or the cells that source
// features cover), and the direction to it, through the distance kernel
// (host/toolkernels/euclidean_distance.h: an exact separable transform that
// also keeps each cell's nearest source). docs/tools.md and
// docs/tools_interpolation.md.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "host/toolkernels/euclidean_distance.h"
#include "host/tools/cell_values.h"
#include "host/tools/feature_input.h"
#include "host/tools/tool_classes.h"

namespace ka::host::tools {

namespace {

enum Param : LONG { kIn = 0, kOut = 1, kMaxDistance = 2, kCellSize = 3, kOutDirection = 4 };

// The source cells of a raster on the output grid: every cell holding a
// value, 0 included; read in strips of rows.
std::vector<std::uint8_t> RasterSources(const ToolRun& run, const RasterInfo& in, const Grid& grid) {
  const RasterInfo seen = OnGridInfo(in, grid);
  const NoDataTest noData(seen);
  GridHandle h = OpenOnGrid(in, grid, "near");
  GDALRasterBandH band = GDALGetRasterBand(h.Get(), 1);
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(grid.cols) * grid.rows);
  std::vector<double> strip;
  constexpr int kStrip = 256;
  for (int r0 = 0; r0 < grid.rows; r0 += kStrip) {
    const int rows = std::min(kStrip, grid.rows - r0);
    strip.resize(static_cast<std::size_t>(rows) * grid.cols);
    if (GDALRasterIO(band, GF_Read, 0, r0, grid.cols, rows, strip.data(), grid.cols, rows, GDT_Float64, 0, 0) !=
        CE_None)
      Fail("cannot read " + in.path + ": " + GdalReason());
    std::uint8_t* m = mask.data() + static_cast<std::size_t>(r0) * grid.cols;
    for (std::size_t i = 0; i < strip.size(); ++i) m[i] = noData.Real(strip[i]) ? 0 : 1;
    run.Progress(0.2 * (r0 + rows) / grid.rows);
  }
  return mask;
}

class EucDistance : public ToolBase {
 public:
  EucDistance() : ToolBase("EucDistance_ka") {}

  void Run(ToolRun& run) override {
    const std::string inPath = run.Path(kIn, "in_source_data");
    const std::string outPath = run.Path(kOut, "out_distance_raster");
    const double maxDistance = run.Double(kMaxDistance, "maximum_distance", 0.0);
    if (maxDistance < 0) Refuse("maximum_distance must not be below 0");
    std::string directionPath;
    if (!run.IsEmpty(kOutDirection)) directionPath = run.Path(kOutDirection, "out_direction_raster");
    // One file cannot hold both rasters: the second would replace the first.
    if (!directionPath.empty()) {
      std::error_code a, b;
      const std::filesystem::path one = std::filesystem::weakly_canonical(outPath, a),
                                  other = std::filesystem::weakly_canonical(directionPath, b);
      if (!a && !b && one == other)
        Refuse("out_direction_raster names the same file as out_distance_raster: " + directionPath);
    }

    Grid grid;
    std::vector<std::uint8_t> sources;
    data::EnsureGdal();
    if (DatasetPtr probe = data::OpenRaster(inPath)) {
      probe.reset();
      const RasterInfo in = DescribeRaster(inPath, "in_source_data");
      grid = OutputGrid(run, {in}, kCellSize);
      sources = RasterSources(run, in, grid);
    } else {
      // Features: burnt onto the grid over their extent by GDAL's
      // rasterization (polygons the cells whose centre they hold, lines and
      // points the cells GDAL's line drawing touches).
      const FeatureSource features = OpenFeatures(inPath, "in_source_data");
      const LayerFrame frame = FrameOf(features, inPath, "in_source_data");
      grid = GridForBounds(run, frame.bounds, DefaultCellSize(frame), kCellSize, frame.wkt);
      const Geometries geometries(features);
      try {
        sources = toolkernels::RasterizeSources(KernelGrid(grid), geometries.All());
      } catch (const std::runtime_error& e) {
        Fail(std::string("cannot burn the source features: ") + e.what());
      }
      run.Progress(0.2);
    }
    if (std::find(sources.begin(), sources.end(), 1) == sources.end())
      Refuse("in_source_data: no cell of the output grid is a source");

    toolkernels::DistanceRasters result;
    try {
      result = toolkernels::EuclideanDistance(
          KernelGrid(grid), sources,
          {maxDistance, !directionPath.empty(), static_cast<unsigned>(std::max(1, run.Threads()))});
    } catch (const std::invalid_argument& e) {
      Refuse(e.what());
    }
    run.Progress(0.7);
    // Both written before either is put in place.
    std::unique_ptr<OutputFile> distanceOut = WriteRealRaster(run, outPath, grid, std::move(result.distance)),
                                directionOut;
    if (!directionPath.empty()) directionOut = WriteRealRaster(run, directionPath, grid, std::move(result.direction));
    run.Progress(1.0);
    distanceOut->Commit();
    if (directionOut) directionOut->Commit();
  }
};

}  // namespace

ComPtr<IGPToolExecute> MakeEucDistance() { return MakeTool<EucDistance>(); }

}  // namespace ka::host::tools
