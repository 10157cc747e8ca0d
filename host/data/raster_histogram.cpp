// Histograms of the host stand-in: stored ones (GDAL's default histogram of
// a band, read and never computed), the holder and computer that count a
// raster object at its working size, and a band's histogram over any
// extent and cell size.
#include <cpl_conv.h>
#include <cpl_error.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "host/data/raster_internal.h"
#include "host/host_class.h"

namespace ka::host::raster {

namespace {

using data::Guarded;

// The bin count a histogram of a band of reals gets from the computer.
constexpr int kComputedRealBins = 256;

// An immutable result: the bins are fixed at construction, so the getters need no state checks.
// Counts are held as doubles, the element type get_Counts hands out.
class HistogramObject : public IRasterHistogram {
 public:
  using Interfaces = InterfaceList<IRasterHistogram>;
  explicit HistogramObject(HistogramData data) : data_(std::move(data)) {}
  virtual ~HistogramObject() = default;

  HRESULT get_BinCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(data_.counts.size());
    return S_OK;
  }
  HRESULT get_Range(double* lower, double* upper) override {
    if (!lower || !upper) return E_POINTER;
    *lower = data_.lower;
    *upper = data_.upper;
    return S_OK;
  }
  HRESULT get_Counts(VARIANT* counts) override {
    if (!counts) return E_POINTER;
    VariantInit(counts);
    // A zero-based vector of doubles with one element per bin; a histogram without bins gives an
    // array of length zero.
    SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, static_cast<std::uint32_t>(data_.counts.size()));
    if (!a) return E_OUTOFMEMORY;
    void* p = nullptr;
    SafeArrayAccessData(a, &p);
    std::copy(data_.counts.begin(), data_.counts.end(), static_cast<double*>(p));
    SafeArrayUnaccessData(a);
    // The type is set only once the array is filled, so a failed allocation leaves the caller an
    // empty VARIANT. From here the caller owns the array and frees it with VariantClear.
    counts->vt = VT_ARRAY | VT_R8;
    counts->parray = a;
    return S_OK;
  }
  HRESULT GetBinOf(double value, LONG* bin) override {
    if (!bin) return E_POINTER;
    *bin = -1;
    const LONG n = static_cast<LONG>(data_.counts.size());
    // The negated test also catches NaN, which fails both comparisons. Such a value gets bin -1
    // and S_FALSE, which still passes a SUCCEEDED check.
    if (n < 1 || !(value >= data_.lower && value <= data_.upper)) return S_FALSE;
    const double width = data_.upper - data_.lower;
    // With 5 bins over 0 to 10, the value 2.5 gives 1.25 and so bin 1. The upper edge 10 gives 5,
    // one past the end, and the clamp below puts it in bin 4. A range of zero width would divide
    // by zero, so it goes straight to bin 0.
    LONG i = width > 0 ? static_cast<LONG>(std::floor((value - data_.lower) / width * n)) : 0;
    *bin = std::clamp<LONG>(i, 0, n - 1);
    return S_OK;
  }

 private:
  HistogramData data_;
};

// How the computer reaches into a holder of this host.
struct IHistogramHolderFill : IUnknown {
  KA_IID("D7A0E35C-48B1-4F96-A2C8-6E0B9F14D3A5");
  virtual bool HasRange(double* min, double* max) = 0;
  virtual void Put(ComPtr<IRasterHistogram> histogram) = 0;
};

// Used in order: SetRange, then the computer, which reads the range and stores its result through
// IHistogramHolderFill, then GetHistogram.
class HistogramHolder : public IRasterHistogramHolder, public IHistogramHolderFill {
 public:
  using Interfaces = InterfaceList<IRasterHistogramHolder, IHistogramHolderFill>;
  virtual ~HistogramHolder() = default;

  HRESULT SetRange(double min, double max) override {
    // Equal edges are accepted, as for a band of one single value; NaN and infinities are not.
    if (!std::isfinite(min) || !std::isfinite(max) || min > max) return E_INVALIDARG;
    min_ = min;
    max_ = max;
    hasRange_ = true;
    // The histogram held so far was counted over the old range, so it must not outlive it.
    histogram_.Reset();
    return S_OK;
  }
  HRESULT GetRange(double* min, double* max) override {
    if (!min || !max) return E_POINTER;
    if (!hasRange_) return E_UNEXPECTED;
    *min = min_;
    *max = max_;
    return S_OK;
  }
  HRESULT GetHistogram(IRasterHistogram** histogram) override {
    if (!histogram) return E_POINTER;
    HRESULT hr = histogram_.CopyTo(histogram);
    // Success alone does not promise a histogram: S_FALSE means none has been put since the range
    // was last set.
    return FAILED(hr) ? hr : (histogram_ ? S_OK : S_FALSE);
  }

  bool HasRange(double* min, double* max) override {
    *min = min_;
    *max = max_;
    return hasRange_;
  }
  void Put(ComPtr<IRasterHistogram> histogram) override { histogram_ = std::move(histogram); }

 private:
  bool hasRange_ = false;
  double min_ = 0, max_ = 0;
  ComPtr<IRasterHistogram> histogram_;
};

// Keeps no state of its own: the range comes from the holder and the result goes back into it.
class HistogramComputer : public IRasterHistogramComputer {
 public:
  using Interfaces = InterfaceList<IRasterHistogramComputer>;
  virtual ~HistogramComputer() = default;

  HRESULT ComputeFromRaster(IUnknown* raster, IRasterHistogramHolder* holder) override {
    if (!raster || !holder) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      auto internal = QueryAs<IRasterInternal>(raster);
      auto fill = QueryAs<IHistogramHolderFill>(holder);
      // Both objects must be of this host. A dataset object answers IRasterInternal too, but its
      // Raster() is null, so it is refused here as well.
      if (!internal || !fill || !internal->Raster()) return E_INVALIDARG;
      double min = 0, max = 0;
      if (!fill->HasRange(&min, &max)) return E_UNEXPECTED;
      const SharedRaster state = internal->Raster();
      // A band object counts its own band; a raster object its first.
      const int index = std::max(internal->BandIndex(), 0);
      GDALRasterBandH band = state->dataset->Band(index);
      // For a band of whole numbers the range 0 to 9 gives ten bins, one per value;
      // kComputedRealBins applies to reals and to whole-number ranges too long for kRasterMaxBins.
      BinCounter counter(PlanBins(min, max, IsIntegerPixelType(PixelTypeOf(band)), kComputedRealBins),
                         state->NoData(index));
      HRESULT hr = CountSampled(band, WholeWindow(*state), &counter);
      if (FAILED(hr)) return hr;
      ComPtr<IRasterHistogram> made;
      hr = NewHistogram(std::move(counter).Finish(), made.Put());
      if (FAILED(hr)) return hr;
      // Reached only after a complete count, so a failed or stopped run leaves the holder's
      // earlier histogram in place.
      fill->Put(std::move(made));
      return S_OK;
    });
  }
};

bool ResamplingOf(LONG method, GDALRIOResampleAlg* out) {
  switch (method) {
    case RasterResampleNearest:
      *out = GRIORA_NearestNeighbour;
      return true;
    case RasterResampleBilinear:
      *out = GRIORA_Bilinear;
      return true;
    case RasterResampleCubic:
      *out = GRIORA_Cubic;
      return true;
    case RasterResampleAverage:
      *out = GRIORA_Average;
      return true;
    case RasterResampleMode:
      *out = GRIORA_Mode;
      return true;
    default:
      return false;
  }
}

// The pixel window of the dataset an extent covers, clipped to the grid.
bool WindowOf(const OpenedDataset& ds, IEnvelope* extent, SampleWindow* w) {
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (FAILED(extent->get_IsEmpty(&empty)) || empty) return false;
  if (FAILED(extent->get_XMin(&xmin)) || FAILED(extent->get_YMin(&ymin)) || FAILED(extent->get_XMax(&xmax)) ||
      FAILED(extent->get_YMax(&ymax)))
    return false;
  double inv[6];
  if (!GDALInvGeoTransform(const_cast<double*>(ds.geoTransform.data()), inv)) return false;
  double px0 = 0, py0 = 0, px1 = 0, py1 = 0;
  const double xs[4] = {xmin, xmax, xmin, xmax}, ys[4] = {ymin, ymin, ymax, ymax};
  // All four corners are needed, since a rotated grid turns the extent into a slanted box and a
  // negative row step swaps top and bottom. With origin (100, 200) and steps 10 and -10, x 120 to
  // 150 and y 150 to 180 give columns 2 to 5 and rows 2 to 5.
  for (int i = 0; i < 4; ++i) {
    const double px = inv[0] + xs[i] * inv[1] + ys[i] * inv[2];
    const double py = inv[3] + xs[i] * inv[4] + ys[i] * inv[5];
    px0 = i == 0 ? px : std::min(px0, px);
    px1 = i == 0 ? px : std::max(px1, px);
    py0 = i == 0 ? py : std::min(py0, py);
    py1 = i == 0 ? py : std::max(py1, py);
  }
  px0 = std::max(px0, 0.0);
  py0 = std::max(py0, 0.0);
  px1 = std::min(px1, double(ds.columns));
  py1 = std::min(py1, double(ds.rows));
  // An extent that merely touches the dataset's edge has no width or height left after clipping
  // and counts as outside.
  if (!(px1 > px0 && py1 > py0)) return false;
  // Fractions are kept, so the window follows the extent and not whole pixels.
  w->xOffset = px0;
  w->yOffset = py0;
  w->xSize = px1 - px0;
  w->ySize = py1 - py0;
  return true;
}

// Cells of the output grid along one side: the window's length in map units
// over the wanted cell size.
bool GridCells(double pixels, double datasetCell, double cell, int* out) {
  // 300 pixels of size 10 at a wanted cell of 25 make 120 cells. 3 pixels at a cell of 100 round
  // to 0, which is raised to 1 below so that the grid is never empty.
  const double cells = std::round(pixels * datasetCell / cell);
  // Tested before the cast, because converting a double beyond the range of int is undefined.
  if (!std::isfinite(cells) || cells > kRasterMaxSide) return false;
  *out = std::max(1, static_cast<int>(cells));
  return true;
}

}  // namespace

[[nodiscard]] HRESULT NewHistogram(HistogramData data, IRasterHistogram** out) {
  return data::HandOut(data::NewObject<HistogramObject>(std::move(data)), out);
}

bool ReadDefaultHistogram(GDALRasterBandH band, HistogramData* out) {
  if (!band) return false;
  double min = 0, max = 0;
  int buckets = 0;
  GUIntBig* counts = nullptr;
  CPLErrorReset();
  // Not forced: only a histogram the band already carries.
  CPLErr err = GDALGetDefaultHistogramEx(band, &min, &max, &buckets, &counts, FALSE, nullptr, nullptr);
  // GDAL allocates the counts and leaves them to the caller; the owner frees them on every return
  // below.
  std::unique_ptr<GUIntBig, decltype(&VSIFree)> owned(counts, &VSIFree);
  if (err != CE_None || !counts) return false;
  // The bounds keep a damaged or oversized stored histogram out, and nothing is written to `out`
  // unless all of them hold.
  if (buckets < 1 || buckets > kRasterMaxBins || !std::isfinite(min) || !std::isfinite(max) || !(min < max))
    return false;
  out->lower = min;
  out->upper = max;
  out->counts.assign(counts, counts + buckets);
  return true;
}

// The extent becomes a pixel window, the cell size its grid; then the range is settled and the
// cells are counted. The extent is used without a null check, so callers must have made one.
[[nodiscard]] HRESULT ComputeBandHistogram(const SharedRaster& raster, int index, IEnvelope* extent, double cellWidth,
                                           double cellHeight, LONG resampling, LONG binCount, IRasterHistogram** out) {
  if (!(std::isfinite(cellWidth) && cellWidth > 0 && std::isfinite(cellHeight) && cellHeight > 0)) return E_INVALIDARG;
  if (binCount < 1 || binCount > kRasterMaxBins) return E_INVALIDARG;
  SampleWindow w;
  if (!ResamplingOf(resampling, &w.resampling)) return E_INVALIDARG;
  const OpenedDataset& ds = *raster->dataset;
  if (!WindowOf(ds, extent, &w)) return E_FAIL;
  if (!GridCells(w.xSize, ds.description.cellWidth, cellWidth, &w.columns) ||
      !GridCells(w.ySize, ds.description.cellHeight, cellHeight, &w.rows))
    return E_INVALIDARG;
  GDALRasterBandH band = ds.Band(index);
  const std::optional<double> noData = raster->NoData(index);
  double min = 0, max = 0, mean = 0, std = 0;
  const HRESULT stored = StoredStatistics(band, &min, &max, &mean, &std);
  if (FAILED(stored)) return stored;
  // S_FALSE is a success code, so it passes the test above and means the band has no statistics.
  if (stored != S_OK) {
    // Without statistics the range is that of the cells read.
    bool any = false;
    // A first pass over the same window and resampling as the count below, so the range fits the
    // values that will be counted.
    HRESULT hr = ReadSampled(band, w, [&](const double* v, int n) {
      for (int i = 0; i < n; ++i) {
        // NoData would stretch the range, and a NaN taken as the first value would stay in it,
        // since later comparisons with it fail.
        if (std::isnan(v[i]) || (noData && v[i] == *noData)) continue;
        min = any ? std::min(min, v[i]) : v[i];
        max = any ? std::max(max, v[i]) : v[i];
        any = true;
      }
    });
    if (FAILED(hr)) return hr;
    if (!any) return E_FAIL;
  }
  // A stored range belongs to the band, not the extent, so bins may stay empty for a small extent.
  // `binCount` is not binding for whole numbers: values 1 to 12 get 12 bins even when 256 are
  // asked for.
  BinCounter counter(PlanBins(min, max, IsIntegerPixelType(PixelTypeOf(band)), binCount), noData);
  HRESULT hr = CountSampled(band, w, &counter);
  if (FAILED(hr)) return hr;
  return NewHistogram(std::move(counter).Finish(), out);
}

}  // namespace ka::host::raster

// HistogramObject has no entry here: it needs its data at construction and is made through
// NewHistogram.
KA_HOST_CLASS(CLSID_RasterHistogramHolder, ::ka::host::raster::HistogramHolder)
KA_HOST_CLASS(CLSID_RasterHistogramComputer, ::ka::host::raster::HistogramComputer)
