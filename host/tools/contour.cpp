// Contour_ka: lines of equal value of a surface at a regular interval from
// a base contour, written as line features through GDAL's contour
// generator (docs/tools.md).
#include <cpl_string.h>
#include <gdal_alg.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <filesystem>

#include "host/tools/raster_grid.h"
#include "host/tools/tool_classes.h"

namespace ka::host::tools {

namespace {

// Run checks the parameters, creates the vector dataset at a part path, lets GDAL write the lines
// in raster units, rescales their levels when z_factor is not 1, and commits the file last.
class Contour : public ToolBase {
 public:
  Contour() : ToolBase("Contour_ka") {}

  void Run(ToolRun& run) override {
    const std::string outPath = run.Path(1, "out_polyline_features");
    const double interval = run.Double(2, "contour_interval", 100.0);
    const double base = run.Double(3, "base_contour", 0.0);
    const double z = run.Double(4, "z_factor", 1.0);
    // Written as a negation so that NaN is refused as well; both values are divisors further down.
    if (!(interval > 0)) Refuse("contour_interval must be above 0");
    if (!(z > 0)) Refuse("z_factor must be above 0");
    const SurfaceInput in = OpenSurface(run);
    const Grid& grid = in.grid;
    GDALRasterBandH band = GDALGetRasterBand(in.handle.Get(), 1);

    const std::string driverName = VectorDriverFor(outPath);
    GDALDriverH driver = GDALGetDriverByName(driverName.c_str());
    if (!driver) Fail("GDAL has no " + driverName + " driver");
    OutputFile out(outPath);
    DatasetPtr ds(GDALCreate(driver, out.PartPath().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!ds) Fail("cannot create " + outPath + ": " + GdalReason());
    // Stays null when the grid has no reference or its text cannot be parsed; the layer is then
    // created without one instead of failing.
    OGRSpatialReferenceH srs = nullptr;
    if (!grid.wkt.empty()) {
      srs = OSRNewSpatialReference(nullptr);
      if (OSRSetFromUserInput(srs, grid.wkt.c_str()) != OGRERR_NONE) {
        OSRDestroySpatialReference(srs);
        srs = nullptr;
      }
    }
    const std::string layerName = std::filesystem::path(outPath).stem().string();
    OGRLayerH layer = GDALDatasetCreateLayer(ds.get(), layerName.c_str(), srs, wkbLineString, nullptr);
    if (srs) OSRDestroySpatialReference(srs);
    if (!layer) Fail("cannot create the layer of " + outPath + ": " + GdalReason());
    // The order matters: ID becomes field 0 and Contour field 1, the positions given to the
    // generator and used again when the levels are rewritten.
    for (const auto& [name, type] : {std::pair{"ID", OFTInteger}, std::pair{"Contour", OFTReal}}) {
      OGRFieldDefnH f = OGR_Fld_Create(name, type);
      const OGRErr err = OGR_L_CreateField(layer, f, TRUE);
      OGR_Fld_Destroy(f);
      if (err != OGRERR_NONE) Fail("cannot create the field " + std::string(name) + " of " + outPath);
    }
    // Levels of z × value every `interval` from `base` are levels of the
    // value every interval / z from base / z.
    CPLStringList options;
    // With an interval of 10 and a z_factor of 2 the generator steps by 5, so its line at 15
    // stands for level 30. Seventeen digits carry a double through text unchanged.
    options.AddString(CPLSPrintf("LEVEL_INTERVAL=%.17g", interval / z));
    options.AddString(CPLSPrintf("LEVEL_BASE=%.17g", base / z));
    options.AddString("ID_FIELD=0");
    options.AddString("ELEV_FIELD=1");
    int has = 0;
    const double nd = GDALGetRasterNoDataValue(band, &has);
    if (has) options.AddString(CPLSPrintf("NODATA=%.17g", nd));
    // The transaction spans both the generated lines and the rewriting of their levels.
    GDALDatasetStartTransaction(ds.get(), FALSE);
    // Clears earlier errors, so that one found after a failure comes from this call.
    CPLErrorReset();
    if (GDALContourGenerateEx(band, layer, options.List(), &GdalProgress, &run) != CE_None) {
      run.Progress(0);  // a stop request is answered as a stop
      Fail("GDAL's contour generator failed: " + GdalReason());
    }
    // The generator stored levels of the unscaled surface; with a factor of 1 these are already
    // final.
    if (z != 1.0) {
      OGR_L_ResetReading(layer);
      while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        const double level = OGR_F_GetFieldAsDouble(f, 1) * z;
        // The level as the multiple of the interval it stands for.
        const double k = std::round((level - base) / interval);
        // Scaling back leaves rounding noise: for base 0 and interval 10, a level of
        // 29.999999999999996 gives k = 3 and is stored as 30. The tolerance is relative above 1
        // and absolute below, and a level outside it is kept as computed.
        OGR_F_SetFieldDouble(f, 1,
                             std::fabs(base + k * interval - level) <= 1e-9 * std::max(1.0, std::fabs(level))
                                 ? base + k * interval
                                 : level);
        const OGRErr err = OGR_L_SetFeature(layer, f);
        // Freed before the error is examined, so that a failure does not leak the feature.
        OGR_F_Destroy(f);
        if (err != OGRERR_NONE) Fail("cannot write the levels of " + outPath);
      }
    }
    if (GDALDatasetCommitTransaction(ds.get()) != OGRERR_NONE) Fail("cannot write " + outPath + ": " + GdalReason());
    run.Progress(1.0);
    // The dataset is closed before Commit, so that nothing is still waiting to be written when the
    // output is finalised.
    CloseWritten(std::move(ds), outPath);
    out.Commit();
  }
};

}  // namespace

ComPtr<IGPToolExecute> MakeContour() { return MakeTool<Contour>(); }

}  // namespace ka::host::tools
