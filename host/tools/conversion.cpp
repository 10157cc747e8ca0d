// FeatureToRaster_conversion: features burned into cells by a field, through
// GDAL's rasterization; DEMToRaster_conversion: an elevation file GDAL reads
// (a USGS DEM, or any raster) written as a raster of reals or whole numbers
// times a z factor (docs/tools.md).
#include <cpl_string.h>
#include <gdal_utils.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "framework/host_layers.h"
#include "host/tools/cell_values.h"
#include "host/tools/feature_input.h"
#include "host/tools/raster_grid.h"
#include "host/tools/tool_classes.h"

namespace ka::host::tools {

namespace {

// Makes the raster in three steps: choose the cell type and GDAL burn arguments from the field,
// lay a grid over the layer's extent, then let GDAL rasterize into a dataset that already exists
// and is filled with NoData.
class FeatureToRaster : public ToolBase {
 public:
  FeatureToRaster() : ToolBase("FeatureToRaster_conversion") {}

  void Run(ToolRun& run) override {
    const std::string inPath = run.Path(0, "in_features");
    const std::string outPath = run.Path(2, "out_raster");
    std::string field;
    // The parameter may hold a field object or plain text. A name that stays empty is not refused
    // here: it leads to burning feature identifiers.
    if (auto f = run.Unwrapped(1).As<IGPField>()) {
      Bstr n;
      if (SUCCEEDED(f->get_Name(n.Out()))) field = n.Utf8();
    } else {
      field = run.Text(1, "field", "");
    }
    FeatureSource src = OpenFeatures(inPath, "in_features");
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(src.layer);
    GDALDataType type = GDT_Int32;
    std::optional<double> noData = static_cast<double>(kIntNoData);
    std::vector<std::string> burn;
    if (field.empty() || EqualsNoCaseAscii(field, "FID") || EqualsNoCaseAscii(field, "OBJECTID")) {
      // A real column called FID or OBJECTID wins; the identifier is burned only when the layer
      // has no such column or no field was named.
      if (!field.empty() && OGR_FD_GetFieldIndex(defn, field.c_str()) >= 0) {
        burn = {"-a", field};
      } else {
        // The feature's identifier, through SQL on the layer.
        std::string quoted;
        // Quotes inside the layer name are doubled so that the name stays one SQL identifier: a"b
        // is written as "a""b".
        for (char ch : src.layerName) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        burn = {"-sql", "SELECT FID AS kalmeno_fid, * FROM \"" + quoted + "\"", "-a", "kalmeno_fid"};
      }
    } else {
      const int index = OGR_FD_GetFieldIndex(defn, field.c_str());
      if (index < 0) Refuse("in_features: " + inPath + " has no field " + field);
      const OGRFieldType ft = OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, index));
      // A real field needs Float64 cells with NaN as NoData; the integer kinds keep the Int32 type
      // and kIntNoData set above.
      if (ft == OFTReal) {
        type = GDT_Float64;
        noData = std::numeric_limits<double>::quiet_NaN();
      } else if (ft != OFTInteger && ft != OFTInteger64) {
        Refuse("field: " + field + " is not a number field (only number fields are burned)");
      }
      burn = {"-a", OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, index))};
    }
    OGREnvelope e;
    if (OGR_L_GetExtent(src.layer, &e, TRUE) != OGRERR_NONE) Refuse("in_features: " + inPath + " has no extent");
    std::string wkt;
    if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(src.layer)) {
      char* text = nullptr;
      if (OSRExportToWkt(srs, &text) == OGRERR_NONE && text) wkt = text;
      // OSRExportToWkt allocates the text, so it is freed here whether or not the export
      // succeeded.
      CPLFree(text);
    }
    // Without a size from the settings: the shorter side of the extent over
    // 250, so that a point layer of one point still gets a cell.
    double side = std::min(e.MaxX - e.MinX, e.MaxY - e.MinY);
    if (!(side > 0)) side = std::max(e.MaxX - e.MinX, e.MaxY - e.MinY);
    const double cell = side > 0 ? side / 250.0 : 1.0;
    double bounds[4] = {e.MinX, e.MinY, e.MaxX, e.MaxY};
    // A side without length is stretched by one cell, since a grid needs area: the single point
    // gets bounds of 1 by 1.
    if (!(bounds[2] > bounds[0])) bounds[2] = bounds[0] + cell;
    if (!(bounds[3] > bounds[1])) bounds[3] = bounds[1] + cell;
    const Grid grid = GridForBounds(run, bounds, cell, 3, wkt);

    OutputFile out(outPath);
    DatasetPtr ds = CreateRaster(out.PartPath(), RasterDriverFor(outPath), grid, type, noData, 1);
    {
      // Every cell starts as NoData.
      GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
      // GDALRasterize does not initialise a dataset it is handed, so cells that no feature covers
      // keep this fill.
      if (GDALFillRaster(band, *noData, 0) != CE_None) Fail("cannot write " + outPath + ": " + GdalReason());
    }
    CPLStringList args;
    for (const std::string& b : burn) args.AddString(b.c_str());
    // With -sql the statement's result is the layer to burn; only the plain form has to name one
    // with -l.
    if (burn.front() != "-sql") {
      args.AddString("-l");
      args.AddString(src.layerName.c_str());
    }
    GDALRasterizeOptions* options = GDALRasterizeOptionsNew(args.List(), nullptr);
    if (!options) Fail("cannot set up GDAL's rasterization");
    GDALRasterizeOptionsSetProgress(options, &GdalProgress, &run);
    int usage = 0;
    CPLErrorReset();
    // Given an existing dataset, GDAL returns that same handle, so `done` serves only as a success
    // flag and ds stays the owner.
    GDALDatasetH done = GDALRasterize(nullptr, ds.get(), src.dataset.get(), options, &usage);
    // Freed before the result is looked at, because Fail leaves the method.
    GDALRasterizeOptionsFree(options);
    run.Progress(1.0);
    if (!done) Fail("GDAL's rasterization failed: " + GdalReason());
    // The dataset is closed before the commit so that GDAL has flushed its cells to the part file.
    CloseWritten(std::move(ds), outPath);
    out.Commit();
  }
};

// Scales one elevation raster cell by cell: RunPerCell reads, threads and writes, and the kernel
// given to it here settles NoData, the z factor and the conversion to the output type.
class DemToRaster : public ToolBase {
 public:
  DemToRaster() : ToolBase("DEMToRaster_conversion") {}

  void Run(ToolRun& run) override {
    const std::string inPath = run.Path(0, "in_dem_file");
    const std::string outPath = run.Path(1, "out_raster");
    const std::string kind = run.Text(2, "data_type", "FLOAT");
    const bool integer = EqualsNoCaseAscii(kind, "INTEGER");
    if (!integer && !EqualsNoCaseAscii(kind, "FLOAT")) Refuse("data_type must be FLOAT or INTEGER, not " + kind);
    const double z = run.Double(3, "z_factor", 1.0);
    if (!std::isfinite(z) || z == 0) Refuse("z_factor must be a number other than 0");
    const RasterInfo in = DescribeRaster(inPath, "in_dem_file");
    // The tool has no cell size parameter, hence -1 where other tools pass that parameter's index.
    const Grid grid = OutputGrid(run, {in}, -1);
    // The NoData test is built from the input as it appears on the output grid, because those are
    // the cells the kernel receives.
    const RasterInfo seen = OnGridInfo(in, grid);
    const NoDataTest noData(seen);
    const GDALDataType outType = integer ? GDT_Int32 : GDT_Float32;
    OutputFile out(outPath);
    // Cells arrive as doubles whatever the file's type, so scaling happens before any narrowing.
    // RunPerCell may call the kernel from several threads at once: it may only read what it
    // captures and write to its own `result`.
    RunPerCell(run, {CellInput{in, GDT_Float64, "bilinear"}}, grid,
               {out, RasterDriverFor(outPath), outType,
                integer ? static_cast<double>(kIntNoData) : std::numeric_limits<double>::quiet_NaN()},
               [&](int rows, int cols, const std::vector<const void*>& inputs, void* result) {
                 const std::size_t n = static_cast<std::size_t>(rows) * cols;
                 const auto* c = static_cast<const double*>(inputs[0]);
                 for (std::size_t i = 0; i < n; ++i) {
                   // NoData becomes NaN here, which the finite checks below turn into the output's
                   // own NoData.
                   const double v = noData.Real(c[i]) ? std::numeric_limits<double>::quiet_NaN() : c[i] * z;
                   if (integer) {
                     const double r = std::round(v);
                     // The range is checked before the cast because converting an out-of-range
                     // double to an integer is undefined. A cell of 5 with z 0.5 gives 2.5 and
                     // rounds away from zero to 3; a cell of 2e9 with z 2 gives 4e9, which does
                     // not fit and becomes kIntNoData.
                     static_cast<std::int32_t*>(result)[i] = std::isfinite(r) && r > -2147483648.0 && r <= 2147483647.0
                                                                 ? static_cast<std::int32_t>(r)
                                                                 : kIntNoData;
                   } else {
                     const float f = static_cast<float>(v);
                     // A product can be finite as a double yet too large for a float: 1e39 turns
                     // infinite when narrowed and is stored as NaN.
                     static_cast<float*>(result)[i] = std::isfinite(f) ? f : std::numeric_limits<float>::quiet_NaN();
                   }
                 }
               });
    out.Commit();
  }
};

}  // namespace

ComPtr<IGPToolExecute> MakeFeatureToRaster() { return MakeTool<FeatureToRaster>(); }
ComPtr<IGPToolExecute> MakeDemToRaster() { return MakeTool<DemToRaster>(); }

}  // namespace ka::host::tools
