// Raster datasets, raster objects and bands of the host stand-in, on GDAL.
// A dataset is opened once and shared; each raster object reads it at its
// own working size and keeps its bands' settings.
#include <gdal_rat.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <ogr_spatialref.h>

#include "framework/host_clsids.h"
#include "framework/host_spatial.h"
#include "host/data/envelope.h"
#include "host/data/raster_internal.h"
#include "host/data/spatial_reference.h"
#include "host/host_class.h"
#include "host/host_util.h"
#include "host/raster_progress.h"

namespace ka::host::raster {

using data::Guarded;

// ---- Opening ---------------------------------------------------------------------

namespace {

// A subdataset name ("GPKG:/data/dem.gpkg:dem", "NETCDF:\"/data/t.nc\":tas") is
// opened only when it is one of the names that an existing regular file,
// the container it names, lists for itself: so a text still reaches
// nothing but files, never a driver's connection or a virtual file system.
bool ListedSubdataset(const std::string& name) {
  // A name that itself begins with GDAL's virtual file system prefix is turned down before it is
  // taken apart.
  if (name.rfind("/vsi", 0) == 0) return false;
  std::string container;
  // Quotes mark the container's path exactly, so colons inside it do no harm:
  // NETCDF:"/data/t.nc":tas gives /data/t.nc. An opening quote without a closing one names
  // nothing.
  const std::size_t quote = name.find('"');
  if (quote != std::string::npos) {
    const std::size_t close = name.find('"', quote + 1);
    if (close == std::string::npos) return false;
    container = name.substr(quote + 1, close - quote - 1);
  } else {
    // Without quotes the container is what lies between the first and the last colon. In
    // GPKG:/data/dem.gpkg:dem these are at 4 and 19, so 14 characters from position 5 are taken:
    // /data/dem.gpkg. With no colon, or a single one, there is no container to check and the name
    // is refused.
    const std::size_t first = name.find(':'), last = name.rfind(':');
    if (first == std::string::npos || last <= first) return false;
    container = name.substr(first + 1, last - first - 1);
  }
  // The container must pass as an existing file before GDAL is asked to open it; the name itself
  // is not opened in this function.
  if (data::StateOf(container) != data::PathState::File) return false;
  data::DatasetPtr ds = data::OpenRaster(container);
  if (!ds) return false;
  // The list belongs to the dataset, so ds has to stay open through the loop. It is null when the
  // dataset lists no subdatasets, and the loop then ends at once.
  char** list = GDALGetMetadata(ds.get(), "SUBDATASETS");
  for (int i = 0; list && list[i]; ++i) {
    const std::string item = list[i];
    // Items read KEY=VALUE, such as SUBDATASET_1_NAME=GPKG:/data/dem.gpkg:dem. Cutting at the
    // first equals sign leaves any later one in the value.
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = item.substr(0, eq);
    // The length test keeps size() - 5 from wrapping below zero. Only keys ending in _NAME count,
    // so the _DESC texts cannot match, and the value must equal the name character for character.
    if (key.size() > 5 && key.compare(key.size() - 5, 5, "_NAME") == 0 && item.substr(eq + 1) == name) return true;
  }
  return false;
}

// The description the data services give a raster file, made here for a
// subdataset: its extent, cell size and spatial reference.
[[nodiscard]] HRESULT DescribeSubdataset(std::u16string_view path, OpenedDataset* opened) {
  data::Description& d = opened->description;
  GDALDatasetH h = opened->handle.get();
  // Without a geotransform a cell is one unit wide and high and the origin is 0, 0. The defaults
  // are set again on failure, so the result does not depend on what the call left in the array.
  std::array<double, 6> gt{0, 1, 0, 0, 0, 1};
  if (GDALGetGeoTransform(h, gt.data()) != CE_None) gt = {0, 1, 0, 0, 0, 1};
  const int cols = GDALGetRasterXSize(h), rows = GDALGetRasterYSize(h);
  double xs[4], ys[4];
  // All four corners are mapped, because under a rotated transform any of them may hold an
  // extreme. A raster of 100 by 50 cells with {10, 2, 0, 200, 0, -2} gives x from 10 to 210 and y
  // from 100 to 200.
  const double px[4] = {0, double(cols), 0, double(cols)}, py[4] = {0, 0, double(rows), double(rows)};
  for (int i = 0; i < 4; ++i) {
    xs[i] = gt[0] + px[i] * gt[1] + py[i] * gt[2];
    ys[i] = gt[3] + px[i] * gt[4] + py[i] * gt[5];
  }
  d.kind = DataElementRasterDataset;
  d.path = std::u16string(path);
  d.name = data::LastComponent(path);
  d.xmin = *std::min_element(xs, xs + 4);
  d.xmax = *std::max_element(xs, xs + 4);
  d.ymin = *std::min_element(ys, ys + 4);
  d.ymax = *std::max_element(ys, ys + 4);
  d.hasExtent = true;
  // The cell size is the length of the step one column or one row makes on the map: positive even
  // where gt[5] is negative, and right under rotation, as steps of 3 and 4 give 5.
  d.cellWidth = std::hypot(gt[1], gt[4]);
  d.cellHeight = std::hypot(gt[2], gt[5]);
  d.bandCount = GDALGetRasterCount(h);
  // A missing or empty spatial reference is not an error: d.sr is left alone and the dataset still
  // opens.
  if (OGRSpatialReferenceH srs = GDALGetSpatialRef(h); srs && !OGRSpatialReference::FromHandle(srs)->IsEmpty())
    return WrapOgr(*OGRSpatialReference::FromHandle(srs), d.sr.Put());
  return S_OK;
}

}  // namespace

namespace {

// Tries the text as an ordinary raster path first and as a subdataset name only when that fails.
// Both ways must fill description, utf8Path and handle before the checks they share at the end.
// The result is assigned as the last step, so a failure leaves the caller's pointer as it was.
[[nodiscard]] HRESULT OpenDatasetPathOnce(std::u16string_view path, SharedDataset* out) {
  return Guarded([&]() -> HRESULT {
    auto opened = std::make_shared<OpenedDataset>();
    // The data services' rules decide what a path may name; describing it
    // also gives the extent and spatial reference the data elements report.
    if (FAILED(data::DescribePath(path, DataElementRasterDataset, &opened->description))) {
      data::EnsureGdal();
      // Blanks around the name are dropped because ListedSubdataset compares it exactly with what
      // the container lists.
      std::string name = Utf16ToBytes(path);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      while (!name.empty() && name.front() == ' ') name.erase(0, 1);
      if (!ListedSubdataset(name)) return E_FAIL;
      // For a subdataset this is the whole name, not a file's path. The cell counts open further
      // handles from it, one per worker thread, so it must stay a text that OpenRaster accepts.
      opened->utf8Path = name;
      opened->handle = data::OpenRaster(name);
      if (!opened->handle) return E_FAIL;
      // Has to follow the opening, since the description is read from opened->handle.
      HRESULT hr = DescribeSubdataset(BytesToUtf16(name), opened.get());
      if (FAILED(hr)) return hr;
    } else {
      std::u16string normalized;
      // Only the UTF-8 form is kept; the UTF-16 one is required by the call and dropped.
      if (!data::NormalizePath(opened->description.path, &normalized, &opened->utf8Path)) return E_FAIL;
      opened->handle = data::OpenRaster(opened->utf8Path);
    }
    if (!opened->handle) return E_FAIL;
    GDALDatasetH h = opened->handle.get();
    opened->columns = GDALGetRasterXSize(h);
    opened->rows = GDALGetRasterYSize(h);
    opened->bands = GDALGetRasterCount(h);
    // Refusing a dataset without bands here lets the raster object ask for band 0 later without
    // checking the count.
    if (opened->columns <= 0 || opened->rows <= 0 || opened->bands <= 0) return E_FAIL;
    if (GDALGetGeoTransform(h, opened->geoTransform.data()) != CE_None) opened->geoTransform = {0, 1, 0, 0, 0, 1};
    *out = std::move(opened);
    return S_OK;
  });
}

}  // namespace

[[nodiscard]] HRESULT OpenDatasetPath(std::u16string_view path, SharedDataset* out) {
  // Has to exist before the attempt, so that GDAL's errors during it are the ones consulted below.
  const data::GdalFailures failures;
  HRESULT hr = OpenDatasetPathOnce(path, out);
  // Success wins even if GDAL complained on the way; its errors matter only when no dataset came
  // out.
  if (SUCCEEDED(hr)) return hr;
  // No statistics can be computed from a raster that did not open, whoever
  // asked for them: the thread that wants them is told (GDAL's open fails
  // without a word at some allocations).
  if (raster::ThreadComputesStatistics()) raster::NoteThreadStatisticsFailure();
  // GDAL knows the file but could not read it: not "no such raster".
  return failures.Failed() ? failures.Status() : hr;
}

// An object of this host hands over the dataset it already holds, so nothing is opened twice and
// both sides share one handle. Anything else is turned into a data element and opened by its
// catalog path.
[[nodiscard]] HRESULT OpenDatasetFrom(IUnknown* source, SharedDataset* out) {
  if (!source) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    if (auto internal = QueryAs<IRasterInternal>(source)) {
      SharedDataset ds = internal->Dataset();
      // A dataset object that has not been opened yet answers null here. That is reported as such,
      // and no attempt by path follows.
      if (!ds) return E_UNEXPECTED;
      *out = std::move(ds);
      return S_OK;
    }
    ComPtr<IDataElement> element;
    HRESULT hr = data::ElementOf(source, &element);
    if (FAILED(hr)) return hr;
    Bstr path;
    hr = element->get_CatalogPath(path.Out());
    if (FAILED(hr)) return hr;
    return OpenDatasetPath(path.View(), out);
  });
}

// Neither checks nor clears out: both get_Extent methods do so before they call. The extent is
// that of the stored dataset, whatever working size or cell size a raster object has been given.
[[nodiscard]] HRESULT DatasetExtent(const OpenedDataset& ds, IEnvelope** out) {
  ComPtr<ISpatialReference> sr;
  HRESULT hr = DatasetSpatialReference(ds, sr.Put());
  if (FAILED(hr)) return hr;
  const data::Description& d = ds.description;
  return NewEnvelope(!d.hasExtent, d.xmin, d.ymin, d.xmax, d.ymax, sr.Get(), out);
}

// On success there is always an object: where the dataset has no known reference, one standing for
// an unknown reference is made. It checks out itself, which RasterObject::get_SpatialReference
// relies on.
[[nodiscard]] HRESULT DatasetSpatialReference(const OpenedDataset& ds, ISpatialReference** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return Guarded([&]() -> HRESULT {
    ComPtr<ISpatialReference> known;
    HRESULT hr = data::SpatialReferenceOf(ds.description, &known);
    if (FAILED(hr)) return hr;
    if (known) return known.CopyTo(out);
    return NewUnknownSpatialReference(out);
  });
}

namespace {

// Writes the result only on success. The type is tested as well as the call's status, because
// dblVal may be read only from a VT_R8 variant.
bool ToDouble(const VARIANT* v, double* out) {
  Variant converted;
  if (FAILED(VariantChangeType(&converted, v, 0, VT_R8)) || converted.vt != VT_R8) return false;
  *out = converted.dblVal;
  return true;
}

// ---- Bands -----------------------------------------------------------------------

class BandObject : public IRasterBand,
                   public IRasterTableSource,
                   public IRasterStoredValueCounts,
                   public IRasterBandHistogram,
                   public IRasterBandCellCounts,
                   public IRasterBandCountSettings,
                   public IRasterInternal {
 public:
  using Interfaces = InterfaceList<IRasterBand, IRasterTableSource, IRasterStoredValueCounts, IRasterBandHistogram,
                                   IRasterBandCellCounts, IRasterBandCountSettings, IRasterInternal>;
  // The index counts from 0 and is not checked here; GetBand checks it before a band is made.
  // Holding the shared state, not the raster object, keeps the dataset open for as long as the
  // band is held.
  BandObject(SharedRaster raster, int index) : raster_(std::move(raster)), index_(index) {}
  virtual ~BandObject() = default;

  HRESULT get_Position(LONG* index) override { return Answer(index, index_); }
  HRESULT get_PixelType(LONG* type) override {
    if (!type) return E_POINTER;
    *type = PixelTypeOf(Handle());
    return S_OK;
  }
  HRESULT get_NoDataValue(VARIANT* value) override {
    if (!value) return E_POINTER;
    // The variant stays VT_EMPTY with S_OK when the band has no NoData value, so callers must look
    // at the type and not only at the status.
    VariantInit(value);
    if (auto nd = raster_->NoData(index_)) {
      value->vt = VT_R8;
      value->dblVal = *nd;
    }
    return S_OK;
  }
  HRESULT put_NoDataValue(const VARIANT* value) override {
    if (!value) return E_POINTER;
    // The value goes into the settings of the shared raster state, not into this object or the
    // file, so it outlives the band object. An empty variant removes it again.
    BandSettings& s = raster_->bands[static_cast<std::size_t>(index_)];
    if (value->vt == VT_EMPTY) {
      s.noData.reset();
      return S_OK;
    }
    double v = 0;
    // NaN and infinities are refused, as is whatever does not convert to a number; the earlier
    // value then stays.
    if (!ToDouble(value, &v) || !std::isfinite(v)) return E_INVALIDARG;
    s.noData = v;
    return S_OK;
  }
  HRESULT get_HasStatistics(VARIANT_BOOL* has) override {
    if (!has) return E_POINTER;
    double a, b, c, d;
    // Three outcomes fold into two answers: S_OK means stored, any other success means none, and a
    // failure is passed on so that an unreadable file is not taken for one without statistics.
    // Nothing is computed here, even on a thread that asks for computing.
    const HRESULT hr = StoredStatistics(Handle(), &a, &b, &c, &d);
    *has = hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
    return FAILED(hr) ? hr : S_OK;
  }
  HRESULT GetStatistics(IRasterStatistics** statistics) override {
    if (!statistics) return E_POINTER;
    *statistics = nullptr;
    return Guarded([&]() -> HRESULT {
      double min, max, mean, std;
      const HRESULT stored = StoredStatistics(Handle(), &min, &max, &mean, &std);
      // Stored figures come first, so cells are read only when there are none.
      if (stored == S_OK) return NewStatistics(raster_, index_, min, max, mean, std, statistics);
      // Not read (memory ran short, the file could not be read): no answer,
      // and not "none" either.
      if (FAILED(stored)) {
        if (raster::ThreadComputesStatistics()) raster::NoteThreadStatisticsFailure();
        return stored;
      }
      // None stored: computed in memory when the thread asks for that.
      if (!raster::ThreadComputesStatistics()) return S_FALSE;
      const HRESULT hr = ComputeBandStatistics(raster_, index_, statistics);
      if (FAILED(hr) || !*statistics) raster::NoteThreadStatisticsFailure();
      // A stopped count and a lack of memory reach the caller as errors. Other failures, such as
      // E_FAIL for a band holding nothing but NoData, become S_FALSE with a null result; the
      // thread has been told of them just above.
      if (hr == E_ABORT || hr == E_OUTOFMEMORY) return hr;
      return FAILED(hr) || !*statistics ? S_FALSE : S_OK;
    });
  }
  HRESULT get_HasStoredHistogram(VARIANT_BOOL* has) override {
    if (!has) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      HistogramData h;
      *has = ReadDefaultHistogram(Handle(), &h) ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
  }
  HRESULT GetStoredHistogram(IRasterHistogram** histogram) override {
    if (!histogram) return E_POINTER;
    *histogram = nullptr;
    return Guarded([&]() -> HRESULT {
      HistogramData h;
      // No stored histogram is S_FALSE with a null pointer, so SUCCEEDED alone does not prove that
      // there is one.
      if (!ReadDefaultHistogram(Handle(), &h)) return S_FALSE;
      return NewHistogram(std::move(h), histogram);
    });
  }

  HRESULT GetAttributeTable(IRasterTable** table) override {
    if (!table) return E_POINTER;
    *table = nullptr;
    return Guarded([&]() -> HRESULT {
      // A table GDAL could not read is not a band without one.
      const data::GdalFailures failures;
      GDALRasterAttributeTableH rat = GDALGetDefaultRAT(Handle());
      // Has to come before the test for null: a failed read may also return null and would then
      // pass for a band without a table. The table belongs to the band and is not freed here.
      if (failures.Failed()) return failures.Answer("GDAL cannot read the band's attribute table");
      if (!rat || GDALRATGetColumnCount(rat) <= 0) return S_FALSE;
      return NewAttributeTable(raster_->dataset, rat, table);
    });
  }

  HRESULT GetValueCounts(IValueCountList** list) override {
    if (!list) return E_POINTER;
    *list = nullptr;
    return Guarded([&] { return ReadStoredValueCounts(*raster_->dataset, index_, list); });
  }
  HRESULT get_ValueCountsCurrent(VARIANT_BOOL* current) override {
    if (!current) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      *current = StoredValueCountsCurrent(*raster_->dataset, index_) ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
  }

  // Works from the extent and cell size given; the window and thread count set on this band do not
  // enter into it.
  HRESULT ComputeHistogram(IEnvelope* extent, double cellWidth, double cellHeight, LONG resampling, LONG binCount,
                           IRasterHistogram** histogram) override {
    if (!histogram) return E_POINTER;
    *histogram = nullptr;
    if (!extent) return E_POINTER;
    return Guarded([&] {
      return ComputeBandHistogram(raster_, index_, extent, cellWidth, cellHeight, resampling, binCount, histogram);
    });
  }

  // For whole-number bands only: CountBandValues answers E_INVALIDARG for others. Both results are
  // cleared first, so a failure leaves a null list and a count of 0.
  HRESULT CountValues(IValueCountList** list, std::int64_t* noDataCells) override {
    if (!list || !noDataCells) return E_POINTER;
    *list = nullptr;
    *noDataCells = 0;
    return Guarded([&] { return CountBandValues(*raster_, index_, counting_, list, noDataCells); });
  }
  // Takes real and whole-number bands and reads the window twice, for the range and then for the
  // bins. When all counted cells are equal the histogram has one bin, whatever binCount asks for.
  HRESULT CountBins(LONG binCount, IRasterHistogram** histogram, std::int64_t* noDataCells) override {
    if (!histogram || !noDataCells) return E_POINTER;
    *histogram = nullptr;
    *noDataCells = 0;
    return Guarded([&] { return CountBandBins(*raster_, index_, counting_, binCount, histogram, noDataCells); });
  }
  // Reads the cells even where statistics are stored, unlike GetStatistics, and passes every
  // failure on. It covers the whole band on the calling thread, whatever window and threads are
  // set.
  HRESULT ComputeStatistics(IRasterStatistics** statistics) override {
    if (!statistics) return E_POINTER;
    *statistics = nullptr;
    return Guarded([&] { return ComputeBandStatistics(raster_, index_, statistics); });
  }

  HRESULT put_Threads(LONG threads) override {
    // Zero leaves the number to the counting code, which then takes the processors available to
    // the process. A larger number is a wish: the count uses no more threads than there are
    // blocks, and at most 256.
    if (threads < 0) return E_INVALIDARG;
    counting_.threads = static_cast<int>(threads);
    return S_OK;
  }
  HRESULT get_Threads(LONG* threads) override { return Answer(threads, static_cast<LONG>(counting_.threads)); }
  HRESULT SetWindow(LONG column, LONG row, LONG width, LONG height) override {
    // Four zeros take the window away: a width and height of 0 are read by the counts as the whole
    // band.
    if (column == 0 && row == 0 && width == 0 && height == 0) {
      counting_.column = counting_.row = counting_.width = counting_.height = 0;
      return S_OK;
    }
    const OpenedDataset& d = *raster_->dataset;
    // Subtracting on the dataset's side avoids the overflow that column + width could run into,
    // and width and height are known to be positive by then. With 100 columns and a width of 30,
    // column 70 is accepted and 71 refused. A refused window leaves the earlier one in force.
    if (column < 0 || row < 0 || width < 1 || height < 1 || column > d.columns - width || row > d.rows - height)
      return E_INVALIDARG;
    counting_.column = static_cast<int>(column);
    counting_.row = static_cast<int>(row);
    counting_.width = static_cast<int>(width);
    counting_.height = static_cast<int>(height);
    return S_OK;
  }

  SharedDataset Dataset() override { return raster_->dataset; }
  SharedRaster Raster() override { return raster_; }
  int BandIndex() override { return index_; }

 private:
  // Fetched anew at each use; the handle belongs to the dataset, which raster_ keeps open.
  GDALRasterBandH Handle() const { return raster_->dataset->Band(index_); }

  SharedRaster raster_;
  int index_;
  // Kept by this object alone, unlike the NoData value: GetBand makes a new object at each call,
  // so two of them for one band can count different windows.
  CellCountSettings counting_;
};

// ---- Raster objects -----------------------------------------------------------------

class RasterObject : public IRaster,
                     public IRasterBandCollection,
                     public IRasterProperties,
                     public IRasterCellSize,
                     public IGeoDataset,
                     public IRasterInternal {
 public:
  using Interfaces =
      InterfaceList<IRaster, IRasterBandCollection, IRasterProperties, IRasterCellSize, IGeoDataset, IRasterInternal>;
  RasterObject(SharedRaster raster, IRasterDataset* dataset) : raster_(std::move(raster)), dataset_(dataset) {}
  virtual ~RasterObject() = default;

  HRESULT get_RasterDataset(IRasterDataset** dataset) override { return dataset_.CopyTo(dataset); }

  HRESULT get_BandCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = raster_->dataset->bands;
    return S_OK;
  }
  HRESULT GetBand(LONG index, IRasterBand** band) override {
    if (!band) return E_POINTER;
    *band = nullptr;
    if (index < 0 || index >= raster_->dataset->bands) return E_INVALIDARG;
    return NewBandObject(raster_, index, band);
  }

  HRESULT get_RowCount(LONG* rows) override { return Out(raster_->rows, rows); }
  HRESULT get_ColumnCount(LONG* columns) override { return Out(raster_->columns, columns); }
  // Changes only the working size. The dataset keeps its own dimensions, and band windows are
  // checked against those.
  HRESULT put_RowCount(LONG rows) override { return Put(rows, &raster_->rows); }
  HRESULT put_ColumnCount(LONG columns) override { return Put(columns, &raster_->columns); }
  // The first band speaks for the whole raster here and in get_IsInteger, even if later bands have
  // another type.
  HRESULT get_PixelType(LONG* type) override {
    if (!type) return E_POINTER;
    *type = PixelTypeOf(raster_->dataset->Band(0));
    return S_OK;
  }
  HRESULT get_IsInteger(VARIANT_BOOL* integer) override {
    if (!integer) return E_POINTER;
    *integer = IsIntegerPixelType(PixelTypeOf(raster_->dataset->Band(0))) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  HRESULT get_CellSize(double* width, double* height) override {
    if (!width || !height) return E_POINTER;
    *width = raster_->cellWidth;
    *height = raster_->cellHeight;
    return S_OK;
  }
  HRESULT put_CellSize(double width, double height) override {
    // Both sizes are checked before either is stored, so a refused call changes nothing. Row and
    // column counts are not adjusted to the new cell size.
    if (!(std::isfinite(width) && width > 0 && std::isfinite(height) && height > 0)) return E_INVALIDARG;
    raster_->cellWidth = width;
    raster_->cellHeight = height;
    return S_OK;
  }

  HRESULT get_Extent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    return Guarded([&] { return DatasetExtent(*raster_->dataset, extent); });
  }
  HRESULT get_SpatialReference(ISpatialReference** sr) override {
    return Guarded([&] { return DatasetSpatialReference(*raster_->dataset, sr); });
  }

  SharedDataset Dataset() override { return raster_->dataset; }
  SharedRaster Raster() override { return raster_; }
  int BandIndex() override { return -1; }

 private:
  [[nodiscard]] static HRESULT Out(int v, LONG* out) { return Answer(out, v); }
  // The range test comes before the store, so a refused value leaves the field as it was.
  [[nodiscard]] static HRESULT Put(LONG v, int* field) {
    if (v < 1 || v > kRasterMaxSide) return E_INVALIDARG;
    *field = v;
    return S_OK;
  }

  SharedRaster raster_;
  // The dataset object does not point back at its rasters, so the two cannot keep each other
  // alive.
  ComPtr<IRasterDataset> dataset_;
};

// ---- Datasets ---------------------------------------------------------------------------

class RasterDatasetObject : public IRasterDataset, public IGeoDataset, public IRasterInternal {
 public:
  using Interfaces = InterfaceList<IRasterDataset, IGeoDataset, IRasterInternal>;
  // Starts without a dataset; until Open or OpenFrom succeeds, the path, extent, spatial reference
  // and CreateRaster answer E_UNEXPECTED.
  RasterDatasetObject() = default;
  explicit RasterDatasetObject(SharedDataset ds) : dataset_(std::move(ds)) {}
  virtual ~RasterDatasetObject() = default;

  HRESULT Open(BSTR path) override {
    // An object is opened once and never switched to another dataset. A failed attempt leaves
    // dataset_ null, so opening can be tried again.
    if (dataset_) return E_UNEXPECTED;
    return OpenDatasetPath(View(path), &dataset_);
  }
  HRESULT OpenFrom(IUnknown* source) override {
    if (dataset_) return E_UNEXPECTED;
    return OpenDatasetFrom(source, &dataset_);
  }
  HRESULT get_Path(BSTR* path) override {
    if (!path) return E_POINTER;
    *path = nullptr;
    if (!dataset_) return E_UNEXPECTED;
    // The path as described on opening, which for a subdataset is its name without surrounding
    // blanks.
    return OutText(dataset_->description.path, path);
  }
  HRESULT CreateRaster(IRaster** raster) override {
    if (!raster) return E_POINTER;
    *raster = nullptr;
    if (!dataset_) return E_UNEXPECTED;
    // Each call makes a state of its own over the same dataset, so rasters from one dataset object
    // do not share working sizes or NoData settings.
    return Guarded([&] { return NewRasterObject(NewRasterState(dataset_), this, raster); });
  }

  HRESULT get_Extent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    if (!dataset_) return E_UNEXPECTED;
    return Guarded([&] { return DatasetExtent(*dataset_, extent); });
  }
  HRESULT get_SpatialReference(ISpatialReference** sr) override {
    if (!sr) return E_POINTER;
    *sr = nullptr;
    if (!dataset_) return E_UNEXPECTED;
    return Guarded([&] { return DatasetSpatialReference(*dataset_, sr); });
  }

  SharedDataset Dataset() override { return dataset_; }
  SharedRaster Raster() override { return nullptr; }
  int BandIndex() override { return -1; }

 private:
  SharedDataset dataset_;
};

}  // namespace

// Wraps a dataset that is already open, so Open and OpenFrom on the new object are refused.
[[nodiscard]] HRESULT NewDatasetObject(const SharedDataset& dataset, IRasterDataset** out) {
  return data::HandOut(data::NewObject<RasterDatasetObject>(dataset), out);
}

[[nodiscard]] HRESULT NewRasterObject(const SharedRaster& raster, IRasterDataset* dataset, IRaster** out) {
  return data::HandOut(data::NewObject<RasterObject>(raster, dataset), out);
}

// The caller answers for the index being from 0 to the band count less one.
[[nodiscard]] HRESULT NewBandObject(const SharedRaster& raster, int index, IRasterBand** out) {
  return data::HandOut(data::NewObject<BandObject>(raster, index), out);
}

}  // namespace ka::host::raster

KA_HOST_CLASS(CLSID_RasterDataset, ::ka::host::raster::RasterDatasetObject)
