// Rasters as the tools read and write them: the grid of a raster, the
// output grid a tool's settings call for, inputs brought onto that grid,
// outputs written whole (a part file renamed into place), and the block
// engine of the per-cell tools, which reads, computes and compresses blocks
// of cells on several threads and writes them in order. Internal to the
// tool module.
#pragma once

#include <gdal.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/data/data_open.h"
#include "host/tools/tool_base.h"

namespace ka::host::tools {

using data::DatasetPtr;

// Cells of a north-up raster: the affine transform, the size and the
// spatial reference (WKT, empty when unknown).
struct Grid {
  double gt[6] = {0, 1, 0, 0, 0, -1};
  int cols = 0, rows = 0;
  std::string wkt;

  double CellWidth() const { return gt[1]; }
  double CellHeight() const { return -gt[5]; }
  double MinX() const { return gt[0]; }
  double MaxX() const { return gt[0] + gt[1] * cols; }
  double MaxY() const { return gt[3]; }
  double MinY() const { return gt[3] + gt[5] * rows; }
  // The same cells: size, transform (to a millionth of a cell) and
  // spatial reference.
  bool SameAs(const Grid& other) const;
};

struct RasterInfo {
  std::string path;
  Grid grid;
  GDALDataType type = GDT_Unknown;
  bool hasNoData = false;
  double noData = 0;
  bool IsInteger() const;
};

// Opens a raster through the host's local-data policy; refuses (naming the
// parameter and the reason) what is not a raster or is refused.
DatasetPtr OpenRasterInput(const std::string& path, const char* name);
RasterInfo DescribeRaster(const std::string& path, const char* name);
Grid GridOf(GDALDatasetH dataset);

// The grid of a tool's output: the cell size from `cellSize` (a tool's own
// parameter, index or -1) or the run's cellSize setting (MAXOF, MINOF of
// the inputs, or a size), the extent from the run's extent setting (MAXOF
// the union of the inputs, MINOF their overlap, or an envelope; MINOF when
// unset), aligned on the first input's cells when the cell sizes agree.
Grid OutputGrid(const ToolRun& run, const std::vector<RasterInfo>& inputs, LONG cellSizeParameter);
// A cell size and extent given by the settings alone (for tools whose
// input is not a raster): the extent `bounds` (xmin, ymin, xmax, ymax) and
// the default size `cell` unless the settings say otherwise.
Grid GridForBounds(const ToolRun& run, const double bounds[4], double cell, LONG cellSizeParameter,
                   const std::string& wkt);

// An input opened on the output grid: the raster itself when it is on
// that grid, else a virtual warp of it (resampling: GDAL's name, "near" or
// "bilinear"), which reads the source through `source`. Belongs to the
// thread that opened it.
struct GridHandle {
  DatasetPtr source, warped;
  GDALDatasetH Get() const { return warped ? warped.get() : source.get(); }
};
GridHandle OpenOnGrid(const RasterInfo& input, const Grid& grid, const char* resampling);
// What an input looks like once on the grid: its own type and NoData, or,
// when it is warped and has no NoData value, a wider type whose NoData
// marks the cells the source does not cover.
RasterInfo OnGridInfo(const RasterInfo& input, const Grid& grid);

// The GDAL driver that writes a path: GeoTIFF (tiled, DEFLATE) for .tif,
// .tiff and names without an extension, GeoPackage for .gpkg, else the
// driver that claims the extension. Refuses an extension no driver writes.
std::string RasterDriverFor(const std::string& path);
std::string VectorDriverFor(const std::string& path);
// The creation options of a driver as the tools write it.
std::vector<std::string> CreationOptions(const std::string& driver, int threads);

// A file written aside and renamed over its path when committed; removed
// when dropped uncommitted (a failure or a stop leaves nothing).
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  const std::string& Path() const { return path_; }
  const std::string& PartPath() const { return part_; }
  // Renames the part file into place (after its dataset is closed).
  void Commit();

 private:
  std::string path_, part_;
  bool committed_ = false;
};

// A new raster of one band on the grid. NoData is set when given; `extra`
// creation options are added to the driver's own.
DatasetPtr CreateRaster(const std::string& partPath, const std::string& driver, const Grid& grid, GDALDataType type,
                        std::optional<double> noData, int threads, const std::vector<std::string>& extra = {});
// Closes a written dataset, refusing when GDAL reports a failure.
void CloseWritten(DatasetPtr dataset, const std::string& path);

// One input of the per-cell engine: a raster (as described on its own
// grid) read on the output grid in the given type.
struct CellInput {
  RasterInfo info;
  GDALDataType readType = GDT_Float64;
  const char* resampling = "near";
};

// The output of the per-cell engine: a new raster at the part file of
// `file` written by `driver`, of `type`, with `noData` when given.
struct CellOutput {
  const OutputFile& file;
  std::string driver;
  GDALDataType type = GDT_Int32;
  std::optional<double> noData;
};

// Computes a block of cells: `inputs[i]` holds rows × cols values of input
// i in its read type, row after row, and `out` receives rows × cols values
// of the output type for the same cells. A block is any rectangle of the
// grid: a kernel computes each cell from the same cell of the inputs alone.
using CellKernel = std::function<void(int rows, int cols, const std::vector<const void*>& inputs, void* out)>;

// Creates the output, runs a kernel over the grid on run.Threads()
// threads, block by block, and closes the output written whole, so that
// the cells and the file are the same whatever the number of threads
// (host/tools/per_cell.cpp). Refuses (ToolError) on a failure or a stop;
// the caller's OutputFile then removes the part file.
void RunPerCell(const ToolRun& run, const std::vector<CellInput>& inputs, const Grid& grid, const CellOutput& output,
                const CellKernel& kernel);

// The read type an input is read in: 32-bit integers for integer rasters
// that fit, 64-bit reals otherwise.
GDALDataType ReadTypeFor(const RasterInfo& info);

// The last error GDAL reported, for messages.
std::string GdalReason();

// A GDAL progress function (GDALProgressFunc) that passes the fraction on
// to the ToolRun its data points at; a cancelled run answers 0, so that
// GDAL stops.
int GdalProgress(double fraction, const char* message, void* run);

// A surface tool's input raster (parameter 0, in_raster), opened on the
// output grid with bilinear resampling.
struct SurfaceInput {
  RasterInfo info;
  Grid grid;
  GridHandle handle;
};
SurfaceInput OpenSurface(const ToolRun& run);

// The z factor at `index`: 1 when not given, refused unless above 0.
double ZFactor(const ToolRun& run, LONG index);

}  // namespace ka::host::tools
