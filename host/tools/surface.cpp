// Slope_ka, Aspect_ka, HillShade_ka: GDAL's DEM processing on the input
// (brought onto the output grid with bilinear resampling when the settings
// ask for another grid); cast shadows of HillShade_ka are this module's
// own (docs/tools.md).
#include <cpl_string.h>
#include <gdal_utils.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/tools/raster_grid.h"
#include "host/tools/tool_classes.h"

namespace ka::host::tools {

namespace {

constexpr double kPi = 3.14159265358979323846;

// GDAL's DEM processing of `mode` on the input, written to `target` with
// the tools' creation options (or to memory when `target` is empty).
DatasetPtr DemProcess(const ToolRun& run, GDALDatasetH source, const std::string& target, const char* mode,
                      const std::vector<std::string>& extra) {
  CPLStringList args;
  const std::string driver = target.empty() ? "MEM" : RasterDriverFor(target);
  args.AddString("-of");
  args.AddString(driver.c_str());
  for (const std::string& o : CreationOptions(driver, 1)) {
    args.AddString("-co");
    args.AddString(o.c_str());
  }
  args.AddString("-compute_edges");
  for (const std::string& e : extra) args.AddString(e.c_str());
  GDALDEMProcessingOptions* options = GDALDEMProcessingOptionsNew(args.List(), nullptr);
  if (!options) Fail("cannot set up GDAL's DEM processing");
  GDALDEMProcessingOptionsSetProgress(options, &GdalProgress, const_cast<ToolRun*>(&run));
  int usage = 0;
  CPLErrorReset();
  GDALDatasetH out = GDALDEMProcessing(target.c_str(), source, mode, nullptr, options, &usage);
  GDALDEMProcessingOptionsFree(options);
  run.Progress(1.0);
  if (!out) Fail(std::string("GDAL's ") + mode + " failed: " + GdalReason());
  return DatasetPtr(out);
}

std::string Number(double v) { return CPLSPrintf("%.17g", v); }

// The input on the output grid, as GDAL's DEM processing reads it.
// GDAL's DEM processing of `mode` on the surface, written to `outPath`
// and committed.
void WriteDemProcess(const ToolRun& run, const SurfaceInput& in, const std::string& outPath, const char* mode,
                     const std::vector<std::string>& extra) {
  OutputFile out(outPath);
  CloseWritten(DemProcess(run, in.handle.Get(), out.PartPath(), mode, extra), outPath);
  out.Commit();
}

class Slope : public ToolBase {
 public:
  Slope() : ToolBase("Slope_ka") {}
  void Run(ToolRun& run) override {
    const std::string outPath = run.Path(1, "out_raster");
    const std::string measure = run.Text(2, "output_measurement", "DEGREE");
    const bool percent = EqualsNoCaseAscii(measure, "PERCENT_RISE");
    if (!percent && !EqualsNoCaseAscii(measure, "DEGREE"))
      Refuse("output_measurement must be DEGREE or PERCENT_RISE, not " + measure);
    const double z = ZFactor(run, 3);
    const SurfaceInput in = OpenSurface(run);
    // GDAL's slope has no z factor: its scale (horizontal units per
    // vertical unit) of 1 / z does the same.
    std::vector<std::string> extra = {"-s", Number(1.0 / z)};
    if (percent) extra.push_back("-p");
    WriteDemProcess(run, in, outPath, "slope", extra);
  }
};

class Aspect : public ToolBase {
 public:
  Aspect() : ToolBase("Aspect_ka") {}
  void Run(ToolRun& run) override {
    const std::string outPath = run.Path(1, "out_raster");
    WriteDemProcess(run, OpenSurface(run), outPath, "aspect", {});
  }
};

// Cells that the terrain hides from the sun: walking from each cell toward
// the sun, a cell is in shadow when some cell on the way rises above the
// ray at the sun's altitude. The walk ends where the ray passes the
// highest cell of the raster.
std::vector<unsigned char> CastShadows(const std::vector<double>& z, const std::vector<unsigned char>& valid, int cols,
                                       int rows, double cellW, double cellH, double azimuth, double altitude,
                                       double zFactor) {
  std::vector<unsigned char> shadow(z.size(), 0);
  double top = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < z.size(); ++i)
    if (valid[i]) top = std::max(top, z[i] * zFactor);
  const double a = azimuth * kPi / 180.0;
  double dc = std::sin(a), dr = -std::cos(a);
  const double norm = std::max(std::fabs(dc), std::fabs(dr));
  dc /= norm;
  dr /= norm;
  const double step = std::hypot(dc * cellW, dr * cellH);
  const double rise = std::tan(altitude * kPi / 180.0) * step;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * cols + c;
      if (!valid[i]) continue;
      const double z0 = z[i] * zFactor;
      for (int k = 1;; ++k) {
        const double ray = z0 + k * rise;
        if (ray > top) break;
        const long cc = std::lround(c + k * dc), rr = std::lround(r + k * dr);
        if (cc < 0 || rr < 0 || cc >= cols || rr >= rows) break;
        const std::size_t j = static_cast<std::size_t>(rr) * cols + static_cast<std::size_t>(cc);
        if (valid[j] && z[j] * zFactor > ray) {
          shadow[i] = 1;
          break;
        }
      }
    }
  }
  return shadow;
}

class HillShade : public ToolBase {
 public:
  HillShade() : ToolBase("HillShade_ka") {}
  void Run(ToolRun& run) override {
    const std::string outPath = run.Path(1, "out_raster");
    const double azimuth = run.Double(2, "azimuth", 315.0);
    const double altitude = run.Double(3, "altitude", 45.0);
    const bool shadows = run.Bool(4, "model_shadows", false);
    const double z = ZFactor(run, 5);
    if (!(altitude >= 0 && altitude <= 90)) Refuse("altitude must lie from 0 to 90 degrees");
    if (!(azimuth >= 0 && azimuth <= 360)) Refuse("azimuth must lie from 0 to 360 degrees");
    SurfaceInput in = OpenSurface(run);
    const std::vector<std::string> extra = {
        "-s", "1", "-z", Number(z), "-az", Number(azimuth), "-alt", Number(altitude)};
    if (!shadows) {
      WriteDemProcess(run, in, outPath, "hillshade", extra);
      return;
    }
    OutputFile out(outPath);
    // Shaded relief in memory, then the cells in cast shadow take the
    // darkest lit value (1; 0 is NoData), then the copy to the output.
    DatasetPtr shade = DemProcess(run, in.handle.Get(), "", "hillshade", extra);
    const int cols = in.grid.cols, rows = in.grid.rows;
    const std::size_t n = static_cast<std::size_t>(cols) * rows;
    std::vector<double> elev(n);
    GDALRasterBandH src = GDALGetRasterBand(in.handle.Get(), 1);
    if (GDALRasterIO(src, GF_Read, 0, 0, cols, rows, elev.data(), cols, rows, GDT_Float64, 0, 0) != CE_None)
      Fail("cannot read " + in.info.path + ": " + GdalReason());
    int has = 0;
    const double nd = GDALGetRasterNoDataValue(src, &has);
    std::vector<unsigned char> valid(n, 1);
    for (std::size_t i = 0; i < n; ++i)
      if (std::isnan(elev[i]) || (has && elev[i] == nd)) valid[i] = 0;
    const std::vector<unsigned char> hidden =
        CastShadows(elev, valid, cols, rows, in.grid.CellWidth(), in.grid.CellHeight(), azimuth, altitude, z);
    std::vector<unsigned char> lit(n);
    GDALRasterBandH band = GDALGetRasterBand(shade.get(), 1);
    if (GDALRasterIO(band, GF_Read, 0, 0, cols, rows, lit.data(), cols, rows, GDT_Byte, 0, 0) != CE_None)
      Fail("cannot read the shaded relief: " + GdalReason());
    for (std::size_t i = 0; i < n; ++i)
      if (hidden[i] && lit[i] != 0) lit[i] = 1;
    if (GDALRasterIO(band, GF_Write, 0, 0, cols, rows, lit.data(), cols, rows, GDT_Byte, 0, 0) != CE_None)
      Fail("cannot write the shaded relief: " + GdalReason());
    const std::string driver = RasterDriverFor(outPath);
    CPLStringList options;
    for (const std::string& o : CreationOptions(driver, 1)) options.AddString(o.c_str());
    GDALDatasetH copy = GDALCreateCopy(GDALGetDriverByName(driver.c_str()), out.PartPath().c_str(), shade.get(), 0,
                                       options.List(), nullptr, nullptr);
    if (!copy) Fail("cannot write " + outPath + ": " + GdalReason());
    CloseWritten(DatasetPtr(copy), outPath);
    out.Commit();
  }
};

}  // namespace

ComPtr<IGPToolExecute> MakeSlope() { return MakeTool<Slope>(); }
ComPtr<IGPToolExecute> MakeAspect() { return MakeTool<Aspect>(); }
ComPtr<IGPToolExecute> MakeHillShade() { return MakeTool<HillShade>(); }

}  // namespace ka::host::tools
