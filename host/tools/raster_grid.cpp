/*
 * Works out the grid of cells a raster tool computes on, presents input rasters on that grid, and
 * creates and finishes output files. An input is first described (grid, cell type, NoData);
 * OutputGrid then combines the descriptions with the cell size and extent settings, and OpenOnGrid
 * either opens the source as it is or wraps it in a virtual warp. On the output side, a driver is
 * chosen from the file extension, data goes to a temporary name, and the order is CreateRaster,
 * CloseWritten, then OutputFile::Commit. Failure messages draw on GDAL's last-error state through
 * GdalReason, which is why some calls reset that state first.
 */
#include "host/tools/raster_grid.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "framework/data_services.h"
#include "framework/model_services.h"
#include "interfaces/ka_simple.h"

namespace ka::host::tools {

namespace {

// The tolerance is a millionth of scale, not of the values compared: with a scale of 30,
// differences up to 0.00003 count as equal. The floor of 1e-12 keeps the tolerance above zero when
// scale is 0.
bool Near(double a, double b, double scale) { return std::fabs(a - b) <= 1e-6 * std::max(std::fabs(scale), 1e-12); }

// Owns one spatial reference handle. h stays null for empty or unparsable text, so callers test it
// before use; copying is disabled because two owners would destroy the same handle.
struct SrsPtr {
  OGRSpatialReferenceH h = nullptr;
  explicit SrsPtr(const std::string& wkt) {
    if (wkt.empty()) return;
    h = OSRNewSpatialReference(nullptr);
    if (OSRSetFromUserInput(h, wkt.c_str()) != OGRERR_NONE) {
      OSRDestroySpatialReference(h);
      h = nullptr;
      return;
    }
    // Forces x, y (longitude, latitude) order. Without it, a reference whose authority defines
    // latitude first would swap the axes of the bounds transformed in BoundsIn.
    OSRSetAxisMappingStrategy(h, OAMS_TRADITIONAL_GIS_ORDER);
  }
  ~SrsPtr() {
    if (h) OSRDestroySpatialReference(h);
  }
  SrsPtr(const SrsPtr&) = delete;
  SrsPtr& operator=(const SrsPtr&) = delete;
};

// Identical text is accepted without parsing. Text that differs and cannot be parsed on either
// side counts as a different reference.
bool SameSrs(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (a.empty() || b.empty()) return true;  // an unknown reference takes the other's
  SrsPtr sa(a), sb(b);
  if (!sa.h || !sb.h) return false;
  return OSRIsSame(sa.h, sb.h) != 0;
}

// Bounds of an input in the output's spatial reference.
void BoundsIn(const RasterInfo& in, const std::string& wkt, double b[4]) {
  b[0] = in.grid.MinX();
  b[1] = in.grid.MinY();
  b[2] = in.grid.MaxX();
  b[3] = in.grid.MaxY();
  if (SameSrs(in.grid.wkt, wkt)) return;
  SrsPtr from(in.grid.wkt), to(wkt);
  if (!from.h || !to.h) return;
  OGRCoordinateTransformationH ct = OCTNewCoordinateTransformation(from.h, to.h);
  if (!ct) Refuse(in.path + ": its spatial reference cannot be brought onto the output's");
  double out[4];
  // The edges are sampled at 21 extra points each, because a straight edge can become a curve in
  // the other reference and bulge beyond its transformed corners.
  const bool ok = OCTTransformBounds(ct, b[0], b[1], b[2], b[3], &out[0], &out[1], &out[2], &out[3], 21) != 0;
  OCTDestroyCoordinateTransformation(ct);
  if (!ok) Refuse(in.path + ": its extent cannot be brought onto the output's spatial reference");
  std::copy(out, out + 4, b);
}

// The cell size a tool's parameter or the run's setting asks for: kind
// and size (kind 0 when neither says anything).
void CellSizeSetting(const ToolRun& run, LONG parameter, LONG* kind, double* size) {
  *kind = 0;
  *size = 0;
  // Writes kind and size only when it returns true, so a missing, empty or unusable value leaves
  // the earlier result in place. A plain double is accepted as an explicit size.
  auto read = [&](ComPtr<IGPValue> v) {
    if (!v) return false;
    VARIANT_BOOL empty = VARIANT_FALSE;
    if (FAILED(v->IsEmpty(&empty)) || empty) return false;
    if (auto cs = v.As<IGPKaCellSize>()) {
      LONG k = 0;
      double w = 0;
      if (SUCCEEDED(cs->GetCellSize(&k, &w))) {
        // An explicit size has to be positive and finite; otherwise it is treated as if nothing
        // had been given.
        if (k == GPKaCellSizeValue && !(w > 0 && std::isfinite(w))) return false;
        *kind = k;
        *size = w;
        return true;
      }
      return false;
    }
    if (auto d = v.As<IGPDouble>()) {
      double w = 0;
      if (SUCCEEDED(d->get_Value(&w)) && w > 0 && std::isfinite(w)) {
        *kind = GPKaCellSizeValue;
        *size = w;
        return true;
      }
    }
    return false;
  };
  // An explicit size of the tool's own parameter wins; otherwise the
  // setting, when there is one (the parameter's MAXOF is the catalogue's
  // default, which says nothing of its own).
  if (parameter >= 0 && read(run.Unwrapped(parameter)) && *kind == GPKaCellSizeValue) return;
  // A parameter that names a rule instead of a size is kept as the fallback for when the run's
  // setting says nothing.
  const LONG ownKind = *kind;
  const double ownSize = *size;
  if (read(run.Environment("cellSize"))) return;
  *kind = ownKind;
  *size = ownSize;
}

// The extent setting: 0 none, 1 MAXOF, 2 MINOF, 3 an envelope.
LONG ExtentSetting(const ToolRun& run, double env[4]) {
  ComPtr<IGPValue> v = run.Environment("extent");
  if (!v) return 0;
  auto edit = v.As<IGPExtentEdit>();
  if (!edit) return 0;
  LONG type = 0;
  ComPtr<IEnvelope> envelope;
  if (FAILED(edit->QueryExtent(&type, envelope.Put()))) return 0;
  if (type == 3) {
    if (!envelope) return 0;
    VARIANT_BOOL empty = VARIANT_TRUE;
    envelope->get_IsEmpty(&empty);
    if (empty) return 0;
    envelope->get_XMin(&env[0]);
    envelope->get_YMin(&env[1]);
    envelope->get_XMax(&env[2]);
    envelope->get_YMax(&env[3]);
    if (!(env[2] > env[0] && env[3] > env[1])) return 0;
    return 3;
  }
  return type == 1 || type == 2 ? type : 0;
}

// Builds a north-up grid of square cells. With an align grid of the same cell size, the bounds
// grow outward to its cell edges; otherwise the top left corner is kept exactly and a partial last
// column or row becomes a whole one, so a width of 25 at cell size 10 gives 3 columns.
Grid MakeGrid(double xmin, double ymin, double xmax, double ymax, double cell, const Grid* align,
              const std::string& wkt) {
  if (!(cell > 0) || !std::isfinite(cell)) Refuse("the cell size is not a positive number");
  // Disjoint inputs reach this point as inverted bounds from the intersection in OutputGrid. The
  // negated comparison also catches NaN.
  if (!(xmax > xmin && ymax > ymin)) Refuse("the inputs do not overlap: the output extent is empty");
  if (align && Near(align->CellWidth(), cell, cell) && Near(align->CellHeight(), cell, cell)) {
    // Keep the first input's cells: the extent grows to whole cells of it.
    const double ox = align->gt[0], oy = align->gt[3];
    // The 1e-6 of a cell absorbs rounding noise that would otherwise add a spurious cell. With
    // origin 0 and cell 10, bounds 23 to 47 become 20 to 50, while an xmin of 29.9999999 snaps to
    // 30 and not to 20.
    xmin = ox + std::floor((xmin - ox) / cell + 1e-6) * cell;
    xmax = ox + std::ceil((xmax - ox) / cell - 1e-6) * cell;
    ymax = oy - std::floor((oy - ymax) / cell + 1e-6) * cell;
    ymin = oy - std::ceil((oy - ymin) / cell - 1e-6) * cell;
  }
  // Counts stay in double until the limits below are checked, since converting an oversized value
  // to int would be undefined.
  const double cols = std::ceil((xmax - xmin) / cell - 1e-6), rows = std::ceil((ymax - ymin) / cell - 1e-6);
  if (cols < 1 || rows < 1) Refuse("the output extent holds no cell");
  // The total is limited separately from the sides: 300000 by 200000 cells passes both side limits
  // but is refused at 6e10 cells.
  if (cols > 1e6 || rows > 1e6 || cols * rows > 4e10) Refuse("the output grid is too large");
  Grid g;
  g.gt[0] = xmin;
  g.gt[1] = cell;
  g.gt[2] = 0;
  g.gt[3] = ymax;
  g.gt[4] = 0;
  g.gt[5] = -cell;
  g.cols = static_cast<int>(cols);
  g.rows = static_cast<int>(rows);
  g.wkt = wkt;
  return g;
}

std::string TypeName(GDALDataType t) { return GDALGetDataTypeName(t) ? GDALGetDataTypeName(t) : "?"; }

}  // namespace

std::string GdalReason() {
  const char* m = CPLGetLastErrorMsg();
  return m && *m ? std::string(m) : std::string("GDAL gave no reason");
}

// Progress callback for GDAL, with the ToolRun as its user pointer. An exception must not unwind
// through GDAL's C frames, so it is caught here and turned into 0, which tells GDAL to stop.
int GdalProgress(double fraction, const char*, void* run) {
  try {
    static_cast<const ToolRun*>(run)->Progress(fraction);
    return 1;
  } catch (...) {
    return 0;
  }
}

// The index -1 tells OutputGrid that the tool has no cell size parameter, so only the run's
// setting can change the cell size. Resampling is bilinear, and happens only if the resulting grid
// differs from the raster's own.
SurfaceInput OpenSurface(const ToolRun& run) {
  SurfaceInput s;
  s.info = DescribeRaster(run.Path(0, "in_raster"), "in_raster");
  s.grid = OutputGrid(run, {s.info}, -1);
  s.handle = OpenOnGrid(s.info, s.grid, "bilinear");
  return s;
}

double ZFactor(const ToolRun& run, LONG index) {
  const double z = run.Double(index, "z_factor", 1.0);
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!(z > 0)) Refuse("z_factor must be above 0");
  return z;
}

// Origins are compared relative to the cell size, not to their own magnitude. Large projected
// coordinates therefore do not loosen the test: with 10 m cells, a shift of more than 0.00001 m
// makes the grids differ.
bool Grid::SameAs(const Grid& o) const {
  if (cols != o.cols || rows != o.rows) return false;
  const double cell = std::max(std::fabs(gt[1]), std::fabs(gt[5]));
  for (int i = 0; i < 6; ++i)
    if (!Near(gt[i], o.gt[i], cell)) return false;
  return SameSrs(wkt, o.wkt);
}

bool RasterInfo::IsInteger() const { return GDALDataTypeIsInteger(type) != 0; }

Grid GridOf(GDALDatasetH ds) {
  Grid g;
  if (GDALGetGeoTransform(ds, g.gt) != CE_None) {
    // A raster without a transform gets unit cells with its top left corner at 0, 0 and y falling
    // downward, which passes the north-up checks in DescribeRaster.
    g.gt[0] = 0;
    g.gt[1] = 1;
    g.gt[2] = 0;
    g.gt[3] = 0;
    g.gt[4] = 0;
    g.gt[5] = -1;
  }
  g.cols = GDALGetRasterXSize(ds);
  g.rows = GDALGetRasterYSize(ds);
  const char* wkt = GDALGetProjectionRef(ds);
  g.wkt = wkt ? wkt : "";
  return g;
}

DatasetPtr OpenRasterInput(const std::string& path, const char* name) {
  // Clears earlier errors so that the reason quoted below belongs to this open.
  CPLErrorReset();
  DatasetPtr ds = data::OpenRaster(path);
  if (!ds) {
    // A refusal by the local data rule is reported ahead of the generic message, because GDAL's
    // reason would not explain it.
    const std::string why = data::LocalDataRefusal(path);
    if (!why.empty()) Refuse(std::string(name) + ": refused to open " + why + " (the host opens local data only)");
    Refuse(std::string(name) + ": " + path + " is not a raster GDAL can open (" + GdalReason() + ")");
  }
  if (GDALGetRasterCount(ds.get()) < 1) Refuse(std::string(name) + ": " + path + " has no band");
  return ds;
}

// Reads type and NoData from band 1 only. Rotated, south-up and complex rasters are refused here,
// so the grid arithmetic elsewhere can rely on a positive cell width and a negative gt[5].
RasterInfo DescribeRaster(const std::string& path, const char* name) {
  DatasetPtr ds = OpenRasterInput(path, name);
  RasterInfo info;
  info.path = path;
  info.grid = GridOf(ds.get());
  if (info.grid.gt[2] != 0 || info.grid.gt[4] != 0) Refuse(std::string(name) + ": " + path + " is not north-up");
  if (!(info.grid.gt[1] > 0) || !(info.grid.gt[5] < 0))
    Refuse(std::string(name) + ": " + path + " has cells of no size or a south-up transform");
  GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
  info.type = GDALGetRasterDataType(band);
  int has = 0;
  // The returned value is meaningful only when has is set, so hasNoData must be tested before
  // noData is used.
  info.noData = GDALGetRasterNoDataValue(band, &has);
  info.hasNoData = has != 0;
  if (GDALDataTypeIsComplex(info.type)) Refuse(std::string(name) + ": complex rasters are not read");
  return info;
}

// The order of the inputs matters: the first one supplies the spatial reference and the cell
// alignment. An explicit cell size wins; otherwise the coarsest input decides, or the finest under
// MINOF. Cells of 10 and 30 thus give 30 by default and 10 under MINOF.
Grid OutputGrid(const ToolRun& run, const std::vector<RasterInfo>& inputs, LONG cellSizeParameter) {
  if (inputs.empty()) Refuse("no raster input");
  const std::string& wkt = inputs.front().grid.wkt;
  LONG kind = 0;
  double cell = 0;
  CellSizeSetting(run, cellSizeParameter, &kind, &cell);
  if (kind != GPKaCellSizeValue) {
    double lo = std::numeric_limits<double>::infinity(), hi = 0;
    for (const RasterInfo& in : inputs) {
      // Output cells are square, so a raster with oblong cells is represented by its longer side.
      double w = std::max(in.grid.CellWidth(), in.grid.CellHeight());
      if (!SameSrs(in.grid.wkt, wkt)) {
        double b[4];
        BoundsIn(in, wkt, b);
        // In another reference the cell size is estimated as the transformed extent divided by the
        // cell count, since the input's own size is in different units.
        w = std::max((b[2] - b[0]) / in.grid.cols, (b[3] - b[1]) / in.grid.rows);
      }
      lo = std::min(lo, w);
      hi = std::max(hi, w);
    }
    cell = kind == GPKaCellSizeMinOf ? lo : hi;
  }
  double env[4];
  LONG extent = ExtentSetting(run, env);
  double b[4];
  // An envelope replaces the inputs' bounds altogether. Without one, MAXOF takes the union, and
  // both MINOF and no setting take the intersection.
  if (extent == 3) {
    std::copy(env, env + 4, b);
  } else {
    BoundsIn(inputs.front(), wkt, b);
    for (std::size_t i = 1; i < inputs.size(); ++i) {
      double o[4];
      BoundsIn(inputs[i], wkt, o);
      if (extent == 1) {
        b[0] = std::min(b[0], o[0]);
        b[1] = std::min(b[1], o[1]);
        b[2] = std::max(b[2], o[2]);
        b[3] = std::max(b[3], o[3]);
      } else {
        b[0] = std::max(b[0], o[0]);
        b[1] = std::max(b[1], o[1]);
        b[2] = std::min(b[2], o[2]);
        b[3] = std::min(b[3], o[3]);
      }
    }
  }
  const Grid& first = inputs.front().grid;
  // One input with nothing asked of it keeps its own grid exactly.
  if (inputs.size() == 1 && extent != 3 && Near(cell, first.CellWidth(), cell) && Near(cell, first.CellHeight(), cell))
    return first;
  return MakeGrid(b[0], b[1], b[2], b[3], cell, &first, wkt);
}

// For output that has no raster to align with. The cell argument is the default and gives way only
// to an explicit size; a MINOF or MAXOF setting has no effect because there are no inputs to
// compare.
Grid GridForBounds(const ToolRun& run, const double bounds[4], double cell, LONG cellSizeParameter,
                   const std::string& wkt) {
  LONG kind = 0;
  double size = 0;
  CellSizeSetting(run, cellSizeParameter, &kind, &size);
  if (kind == GPKaCellSizeValue) cell = size;
  double env[4];
  const double* b = bounds;
  if (ExtentSetting(run, env) == 3) b = env;
  return MakeGrid(b[0], b[1], b[2], b[3], cell, nullptr, wkt);
}

// Predicts the type and NoData value that OpenOnGrid's result will have, without opening anything.
// The widening rule has to match the one there, or callers would test for the wrong NoData value.
RasterInfo OnGridInfo(const RasterInfo& input, const Grid& grid) {
  RasterInfo info = input;
  if (input.grid.SameAs(grid) || input.hasNoData) return info;
  // The Int32 minimum lies outside the ranges of these three types, so no real cell can be
  // mistaken for NoData. Other types go to Float64 with NaN as the marker.
  const bool small = input.type == GDT_Byte || input.type == GDT_UInt16 || input.type == GDT_Int16;
  info.type = small ? GDT_Int32 : GDT_Float64;
  info.hasNoData = true;
  info.noData =
      small ? static_cast<double>(std::numeric_limits<std::int32_t>::min()) : std::numeric_limits<double>::quiet_NaN();
  info.grid = grid;
  return info;
}

// The handle keeps the source next to the warp, because a virtual warp reads its pixels from the
// source on demand.
GridHandle OpenOnGrid(const RasterInfo& input, const Grid& grid, const char* resampling) {
  GridHandle h;
  h.source = OpenRasterInput(input.path, input.path.c_str());
  DatasetPtr& src = h.source;
  // The input's described grid decides, as it does for OnGridInfo.
  if (input.grid.SameAs(grid)) return h;
  // A virtual warp of the source onto the output's cells; cells it does
  // not cover are NoData.
  CPLStringList args;
  args.AddString("-of");
  args.AddString("VRT");
  args.AddString("-te");
  // Seventeen significant digits let a double survive the trip through text unchanged, so the warp
  // lands on exactly the requested bounds.
  for (double v : {grid.MinX(), grid.MinY(), grid.MaxX(), grid.MaxY()}) args.AddString(CPLSPrintf("%.17g", v));
  // Fixing the size in cells as well as the extent makes the result match grid.cols and grid.rows,
  // with no rounding left to GDAL.
  args.AddString("-ts");
  args.AddString(CPLSPrintf("%d", grid.cols));
  args.AddString(CPLSPrintf("%d", grid.rows));
  args.AddString("-r");
  args.AddString(resampling);
  // Reprojection is requested only when both references are known; otherwise the coordinates are
  // taken to share one system.
  if (!grid.wkt.empty() && !input.grid.wkt.empty()) {
    args.AddString("-s_srs");
    args.AddString(input.grid.wkt.c_str());
    args.AddString("-t_srs");
    args.AddString(grid.wkt.c_str());
  }
  if (input.hasNoData) {
    args.AddString("-dstnodata");
    args.AddString(CPLSPrintf("%.17g", input.noData));
  } else {
    // Without a NoData value of its own, the warp is widened so that the
    // cells outside the source can be told apart.
    const bool small = input.type == GDT_Byte || input.type == GDT_UInt16 || input.type == GDT_Int16;
    args.AddString("-ot");
    args.AddString(small ? "Int32" : "Float64");
    args.AddString("-dstnodata");
    args.AddString(small ? "-2147483648" : "nan");
  }
  GDALWarpAppOptions* options = GDALWarpAppOptionsNew(args.List(), nullptr);
  if (!options) Fail("cannot set up the warp of " + input.path + ": " + GdalReason());
  GDALDatasetH sources[1] = {src.get()};
  int usage = 0;
  GDALDatasetH warped = GDALWarp("", nullptr, 1, sources, options, &usage);
  GDALWarpAppOptionsFree(options);
  if (!warped) Fail("cannot bring " + input.path + " onto the output grid: " + GdalReason());
  h.warped = DatasetPtr(warped);
  return h;
}

namespace {

// The extension of `path` with its dot, in lower case.
std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The first of GDAL's drivers with `capability` (GDAL_DCAP_RASTER or
// GDAL_DCAP_VECTOR) that creates files of the extension `ext` (with its
// dot); empty when there is none.
std::string CreatingDriver(const std::string& ext, const char* capability) {
  const std::string want = ext.substr(1);
  data::EnsureGdal();
  for (int i = 0; i < GDALGetDriverCount(); ++i) {
    GDALDriverH d = GDALGetDriver(i);
    const char* exts = GDALGetMetadataItem(d, GDAL_DMD_EXTENSIONS, nullptr);
    if (!exts || !GDALGetMetadataItem(d, capability, nullptr)) continue;
    // Drivers that can only copy a finished dataset are passed over, because CreateRaster needs
    // one that can create an empty file and fill it.
    if (!GDALGetMetadataItem(d, GDAL_DCAP_CREATE, nullptr)) continue;
    const CPLStringList list(CSLTokenizeString(exts));
    for (int k = 0; k < list.size(); ++k)
      if (EQUAL(list[k], want.c_str())) return GDALGetDriverShortName(d);
  }
  return {};
}

}  // namespace

// The common extensions are fixed here, so the choice does not depend on driver order. The match
// ignores case, and a path without an extension is written as GeoTIFF.
std::string RasterDriverFor(const std::string& path) {
  const std::string ext = LowerExtension(path);
  if (ext.empty() || ext == ".tif" || ext == ".tiff") return "GTiff";
  if (ext == ".gpkg") return "GPKG";
  std::string driver = CreatingDriver(ext, GDAL_DCAP_RASTER);
  if (driver.empty()) Refuse(path + ": no driver writes rasters of the extension " + ext);
  return driver;
}

std::string VectorDriverFor(const std::string& path) {
  const std::string ext = LowerExtension(path);
  if (ext.empty() || ext == ".gpkg") return "GPKG";
  if (ext == ".shp") return "ESRI Shapefile";
  std::string driver = CreatingDriver(ext, GDAL_DCAP_VECTOR);
  if (driver.empty()) Refuse(path + ": no driver writes features of the extension " + ext);
  return driver;
}

std::vector<std::string> CreationOptions(const std::string& driver, int threads) {
  if (driver == "GTiff") {
    std::vector<std::string> o = {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", "COMPRESS=DEFLATE",
                                  "BIGTIFF=IF_SAFER"};
    // Compression is most of the work of writing a raster: GDAL's pool
    // gets twice as many threads as the tool, which mostly waits for it.
    if (threads > 1) o.push_back("NUM_THREADS=" + std::to_string(2 * threads));
    return o;
  }
  return {};
}

// Builds a hidden temporary name in the target's own directory, so that the later rename stays
// within one file system. For dem.tif in process 1234 the first name is .dem.part-1234-0.tif; the
// process id separates processes and the serial separates outputs within one. The extension is
// kept at the end.
OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  const std::filesystem::path p(path_);
  static std::atomic<unsigned> serial{0};
  const std::string name = "." + p.stem().string() + ".part-" + std::to_string(::getpid()) + "-" +
                           std::to_string(serial.fetch_add(1)) + p.extension().string();
  part_ = (p.parent_path() / name).string();
}

// Without a successful Commit, the temporary file is removed together with its side files,
// including those SQLite leaves beside a GeoPackage. Removal errors are ignored, since a file may
// not exist and a destructor should not throw.
OutputFile::~OutputFile() {
  if (committed_) return;
  std::error_code ec;
  std::filesystem::remove(part_, ec);
  for (const char* side : {".aux.xml", "-wal", "-shm", "-journal"}) std::filesystem::remove(part_ + side, ec);
}

// Call this after the dataset is closed, as GDAL may still write while closing. If the rename
// fails, committed_ stays false and the destructor clears the temporary file away.
void OutputFile::Commit() {
  std::error_code ec;
  std::filesystem::rename(part_, path_, ec);
  if (ec) Fail("cannot put " + path_ + " in place: " + ec.message());
  std::filesystem::remove(part_ + ".aux.xml", ec);
  committed_ = true;
}

// Creates a single-band raster and returns it open for writing. An absent noData leaves the band
// without a NoData value, and an empty reference is not written.
DatasetPtr CreateRaster(const std::string& partPath, const std::string& driverName, const Grid& grid, GDALDataType type,
                        std::optional<double> noData, int threads, const std::vector<std::string>& extra) {
  data::EnsureGdal();
  GDALDriverH driver = GDALGetDriverByName(driverName.c_str());
  if (!driver) Fail("GDAL has no " + driverName + " driver");
  CPLStringList options;
  for (const std::string& o : CreationOptions(driverName, threads)) options.AddString(o.c_str());
  for (const std::string& o : extra) options.AddString(o.c_str());
  GDALDatasetH ds = nullptr;
  if (GDALGetMetadataItem(driver, GDAL_DCAP_CREATE, nullptr)) {
    ds = GDALCreate(driver, partPath.c_str(), grid.cols, grid.rows, 1, type, options.List());
  }
  if (!ds) Fail("cannot create " + partPath + " (" + driverName + ", " + TypeName(type) + "): " + GdalReason());
  // The C interface takes a non-const pointer although it only reads the six values.
  GDALSetGeoTransform(ds, const_cast<double*>(grid.gt));
  if (!grid.wkt.empty()) GDALSetProjection(ds, grid.wkt.c_str());
  if (noData) GDALSetRasterNoDataValue(GDALGetRasterBand(ds, 1), *noData);
  return DatasetPtr(ds);
}

// Takes ownership so that the dataset is really closed here. Writes can be deferred until the
// flush or the close, so a full disk may show up only at this point; a null dataset is ignored.
void CloseWritten(DatasetPtr dataset, const std::string& path) {
  if (!dataset) return;
  CPLErrorReset();
  GDALFlushCache(dataset.get());
  // Remembered before closing, because a later message could replace the last error.
  const bool failed = CPLGetLastErrorType() == CE_Failure;
  dataset.reset();
  if (failed || CPLGetLastErrorType() == CE_Failure) Fail("cannot write " + path + ": " + GdalReason());
}

// Picks the buffer type for reading cells. Integer types whose whole range fits in Int32 use it;
// the rest, including unsigned 32-bit and floating types, are read as Float64.
GDALDataType ReadTypeFor(const RasterInfo& info) {
  switch (info.type) {
    case GDT_Byte:
    case GDT_UInt16:
    case GDT_Int16:
    case GDT_Int32:
#if GDAL_VERSION_NUM >= 3070000
    case GDT_Int8:
#endif
      return GDT_Int32;
    default:
      return GDT_Float64;
  }
}

}  // namespace ka::host::tools
