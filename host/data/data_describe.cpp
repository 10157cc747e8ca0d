// What a path names, read through GDAL/OGR: the kind of data element, its
// extent, spatial reference, cell size and fields. Nothing is kept open:
// a description is read once and the dataset closed; a raster's spatial
// reference is read when first asked for.
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_pam.h>
#include <gdal_rat.h>
#include <ogr_api.h>
#include <ogr_spatialref.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "host/data/data_elements.h"
#include "host/data/data_open.h"
#include "host/data/spatial_reference.h"

namespace ka::host::data {
namespace {

[[nodiscard]] HRESULT ReadSpatialReference(OGRSpatialReferenceH h, Description* d) {
  d->sr.Reset();
  if (!h) return S_OK;
  const auto* srs = OGRSpatialReference::FromHandle(h);
  if (srs->IsEmpty()) return S_OK;
  return WrapOgr(*srs, d->sr.Put());
}

// The files a raster's first band may have been read from, beside the
// raster's own. A GeoTIFF's list adds to its side files those of satellite
// metadata and of georeferencing (world and .tab files), whose look-up
// is most of the cost of the list; none of them holds a band's cell type
// or attribute table, so the list of its side files alone serves.
char** FirstBandFiles(GDALDatasetH h) {
  GDALDriverH driver = GDALGetDatasetDriver(h);
  const char* name = driver ? GDALGetDriverShortName(driver) : nullptr;
  if (name && EQUAL(name, "GTiff"))
    if (auto* pam = dynamic_cast<GDALPamDataset*>(GDALDataset::FromHandle(h)))
      return pam->GDALPamDataset::GetFileList();
  return GDALGetFileList(h);
}

// The first band's cell type and attribute table columns, from the open
// dataset, with the identity the file had when it was opened.
void ReadFirstBand(GDALDatasetH h, const std::string& path, Description* d) {
  auto read = std::make_shared<Description::BandRead>();
  Description::FirstBand& first = read->firstBand;
  auto& sides = read->sideStamps;
  d->band = read;
  GDALRasterBandH band = GDALGetRasterCount(h) >= 1 ? GDALGetRasterBand(h, 1) : nullptr;
  first.read = true;
  first.openedPath = path;
  first.present = band != nullptr;
  if (!band) return;
  first.cellType = GDALGetRasterDataType(band);
  if (GDALRasterAttributeTableH rat = GDALGetDefaultRAT(band)) {
    const int n = GDALRATGetColumnCount(rat);
    first.columns.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
      const char* name = GDALRATGetNameOfCol(rat, i);
      first.columns.push_back({name ? name : "", static_cast<int>(GDALRATGetTypeOfCol(rat, i))});
    }
  }
  // The attribute table may live in a side file: every file the band may
  // have been read from counts, and the metadata side file also when absent.
  bool auxListed = false;
  const std::string aux = path + ".aux.xml";
  if (char** files = FirstBandFiles(h)) {
    for (char** f = files; *f; ++f) {
      const std::string file(*f);
      if (file == path) continue;
      auxListed = auxListed || file == aux;
      sides.emplace_back(file, StampOf(file));
    }
    CSLDestroy(files);
  }
  // Not listed, it was not there when GDAL looked for it as it opened the
  // raster: absent, as GDAL read the raster.
  if (!auxListed) sides.emplace_back(aux, Description::FileStamp{});
}

bool DescribeRaster(const std::string& path, Description* d, const struct stat* named) {
  // The identity first, as the open looked at it before GDAL read it: a
  // file replaced while it is read then differs from it afterwards, and
  // what was read is not taken for the new file.
  FileIdentity opened;
  DatasetPtr ds = OpenRaster(path, &opened, named);
  if (!ds) return false;
  d->stamp = opened;
  GDALDatasetH h = ds.get();
  int cols = GDALGetRasterXSize(h), rows = GDALGetRasterYSize(h), bands = GDALGetRasterCount(h);
  // Containers of subdatasets open with no bands; they are no raster.
  if (cols <= 0 || rows <= 0 || bands <= 0) return false;
  std::array<double, 6> gt{0, 1, 0, 0, 0, 1};
  if (GDALGetGeoTransform(h, gt.data()) != CE_None) gt = {0, 1, 0, 0, 0, 1};
  if (!std::all_of(gt.begin(), gt.end(), [](double v) { return std::isfinite(v); })) return false;
  // Corners of the grid, for rotated grids as well.
  double xs[4], ys[4];
  const double px[4] = {0, double(cols), 0, double(cols)}, py[4] = {0, 0, double(rows), double(rows)};
  for (int i = 0; i < 4; ++i) {
    xs[i] = gt[0] + px[i] * gt[1] + py[i] * gt[2];
    ys[i] = gt[3] + px[i] * gt[4] + py[i] * gt[5];
  }
  d->xmin = *std::min_element(xs, xs + 4);
  d->xmax = *std::max_element(xs, xs + 4);
  d->ymin = *std::min_element(ys, ys + 4);
  d->ymax = *std::max_element(ys, ys + 4);
  d->hasExtent = true;
  // Lengths of a cell's sides: |gt[1]| and |gt[5]| on a grid without
  // rotation.
  d->cellWidth = std::hypot(gt[1], gt[4]);
  d->cellHeight = std::hypot(gt[2], gt[5]);
  d->bandCount = bands;
  d->sr.Reset();
  d->deferredSr = std::make_shared<DeferredSpatialReference>(path);
  ReadFirstBand(h, path, d);
  d->kind = DataElementRasterDataset;
  return true;
}

LONG FieldTypeCode(OGRFieldDefnH f) {
  switch (OGR_Fld_GetType(f)) {
    case OFTInteger:
      return OGR_Fld_GetSubType(f) == OFSTInt16 ? GPFieldTypeSmallInteger : GPFieldTypeInteger;
    case OFTInteger64:
      return GPFieldTypeInteger;
    case OFTReal:
      return OGR_Fld_GetSubType(f) == OFSTFloat32 ? GPFieldTypeSingle : GPFieldTypeDouble;
    case OFTDate:
    case OFTTime:
    case OFTDateTime:
      return GPFieldTypeDate;
    case OFTBinary:
      return GPFieldTypeBlob;
    default:
      return GPFieldTypeString;
  }
}

// The layer a vector path names: the only layer of a dataset file, or the
// layer named by the last component of the path inside the dataset that
// the rest of the path names. `st` is what a look at the path found.
bool DescribeVector(const std::string& path, PathState st, DataElementKind wanted, Description* d) {
  DatasetPtr ds;
  OGRLayerH layer = nullptr;
  if (st == PathState::File) {
    ds = OpenVector(path);
    if (ds && GDALDatasetGetLayerCount(ds.get()) == 1) layer = GDALDatasetGetLayer(ds.get(), 0);
  } else if (st == PathState::Missing) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == path.size()) return false;
    std::string parent = path.substr(0, slash), leaf = path.substr(slash + 1);
    PathState ps = StateOf(parent);
    if (ps != PathState::File && ps != PathState::Directory) return false;
    ds = OpenVector(parent);
    if (ds) layer = GDALDatasetGetLayerByName(ds.get(), leaf.c_str());
  }
  if (!layer) return false;
  bool hasGeometry = OGR_L_GetGeomType(layer) != wkbNone;
  DataElementKind kind = hasGeometry ? DataElementFeatureClass : DataElementTable;
  if (wanted != DataElementUnknown && wanted != kind) return false;
  OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
  int n = defn ? OGR_FD_GetFieldCount(defn) : 0;
  d->fields.clear();
  d->fields.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) {
    OGRFieldDefnH f = OGR_FD_GetFieldDefn(defn, i);
    const char* name = f ? OGR_Fld_GetNameRef(f) : nullptr;
    d->fields.push_back({Utf8ToUtf16(name ? name : ""), f ? FieldTypeCode(f) : GPFieldTypeString});
  }
  if (hasGeometry) {
    OGREnvelope env;
    // An empty layer has no extent; its element answers an empty envelope.
    if (OGR_L_GetExtent(layer, &env, TRUE) == OGRERR_NONE && std::isfinite(env.MinX) && std::isfinite(env.MinY) &&
        std::isfinite(env.MaxX) && std::isfinite(env.MaxY)) {
      d->xmin = env.MinX;
      d->ymin = env.MinY;
      d->xmax = env.MaxX;
      d->ymax = env.MaxY;
      d->hasExtent = true;
    }
    if (FAILED(ThrowIfOutOfMemory(ReadSpatialReference(OGR_L_GetSpatialRef(layer), d)))) return false;
  }
  d->kind = kind;
  return true;
}

}  // namespace

HRESULT DeferredSpatialReference::Get(ComPtr<ISpatialReference>* out) {
  out->Reset();
  return Guarded([&]() -> HRESULT {
    std::lock_guard lock(mutex_);
    if (!read_) {
      DatasetPtr ds = OpenRaster(path_);
      if (!ds) return E_FAIL;
      Description d;
      HRESULT hr = ReadSpatialReference(GDALGetSpatialRef(ds.get()), &d);
      if (FAILED(hr)) return hr;
      sr_ = std::move(d.sr);
      read_ = true;
    }
    *out = sr_;
    return S_OK;
  });
}

[[nodiscard]] HRESULT SpatialReferenceOf(const Description& d, ComPtr<ISpatialReference>* out) {
  if (d.deferredSr) return d.deferredSr->Get(out);
  *out = d.sr;
  return S_OK;
}

Description::FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return IdentityOf(st);
}

[[nodiscard]] HRESULT DescribePath(std::u16string_view text, DataElementKind wanted, Description* out) {
  if (!out) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    Description base;
    std::string utf8;
    if (!NormalizePath(text, &base.path, &utf8)) return E_FAIL;
    base.name = LastComponent(base.path);
    // The look at the name is handed on to the raster's open.
    struct stat named {};
    const PathState st = StateOf(utf8, &named);
    const bool any = wanted == DataElementUnknown;
    // Each attempt starts from a clean description, so a kind that fails
    // half-way leaves nothing behind for the next.
    auto attempt = [&](auto&& describe) {
      Description d = base;
      if (!describe(&d)) return false;
      *out = std::move(d);
      return true;
    };
    if ((any || wanted == DataElementFolder) && st == PathState::Directory && attempt([](Description* d) {
          d->kind = DataElementFolder;
          return true;
        }))
      return S_OK;
    // A directory is a folder first; asked for a raster, it may hold one
    // (the grid formats that are directories). A subdataset of a container
    // file there ("GPKG:dem.gpkg:slope") is a raster as the file is.
    const std::string container = st == PathState::Missing ? LocalSubdatasetFile(utf8) : std::string();
    const bool subdataset = !container.empty() && StateOf(container) == PathState::File;
    if ((any || wanted == DataElementRasterDataset) &&
        (st == PathState::File || subdataset || (!any && st == PathState::Directory)) &&
        attempt([&](Description* d) { return DescribeRaster(utf8, d, st == PathState::Missing ? nullptr : &named); }))
      return S_OK;
    if ((any || wanted == DataElementFeatureClass || wanted == DataElementTable) &&
        (st == PathState::File || st == PathState::Missing) &&
        attempt([&](Description* d) { return DescribeVector(utf8, st, wanted, d); }))
      return S_OK;
    if ((any || wanted == DataElementFile) && st == PathState::File && attempt([](Description* d) {
          d->kind = DataElementFile;
          return true;
        }))
      return S_OK;
    return E_FAIL;
  });
}

}  // namespace ka::host::data
