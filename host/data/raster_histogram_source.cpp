// A raster value as the source of histograms at an analysis cell size: its
// two settings (resampling, bins of bands of reals), the maker it hands
// out, and the host point that carries a cell size to the maker.
#include <cmath>

#include "framework/host_clsids.h"
#include "host/data/raster_internal.h"
#include "host/host_class.h"

namespace ka::host::raster {

namespace {

using data::Guarded;

constexpr LONG kDefaultBins = 256;

// Carries a cell size as X for width and Y for height. It starts at 0, 0, which
// ComputeBandHistogram refuses, so PutCoords must come first.
class Point : public IPoint {
 public:
  using Interfaces = InterfaceList<IPoint>;
  virtual ~Point() = default;

  HRESULT get_X(double* x) override { return Answer(x, x_); }
  HRESULT get_Y(double* y) override { return Answer(y, y_); }
  HRESULT PutCoords(double x, double y) override {
    x_ = x;
    y_ = y;
    return S_OK;
  }

 private:
  double x_ = 0, y_ = 0;
};

// Holds its own share of the dataset, so it keeps working after its source is released. Resampling
// and bin count come with each call.
class HistogramMaker : public IRasterHistogramMaker {
 public:
  using Interfaces = InterfaceList<IRasterHistogramMaker>;
  explicit HistogramMaker(SharedDataset dataset) : dataset_(std::move(dataset)) {}
  virtual ~HistogramMaker() = default;

  HRESULT ComputeHistograms(IEnvelope* extent, LONG resampling, IPoint* cellSize, LONG binCount,
                            IArray** histograms) override {
    if (!histograms) return E_POINTER;
    *histograms = nullptr;
    if (!extent || !cellSize) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      double width = 0, height = 0;
      HRESULT hr = cellSize->get_X(&width);
      if (SUCCEEDED(hr)) hr = cellSize->get_Y(&height);
      if (FAILED(hr)) return hr;
      // Built aside and handed out only when complete: if one band fails, the caller gets the
      // error and a null array, not a partial one.
      ComPtr<IArray> made;
      hr = CreateAndRun(CLSID_Array, &made);
      if (FAILED(hr)) return hr;
      // A fresh raster state: the maker reads the dataset as it is, not as
      // some raster object was set up.
      SharedRaster raster = NewRasterState(dataset_);
      // Entry `b` of the array belongs to band `b`, counted from 0. Every band gets the same
      // extent, grid and settings, though its bins follow its own range.
      for (int b = 0; b < dataset_->bands; ++b) {
        ComPtr<IRasterHistogram> h;
        hr = ComputeBandHistogram(raster, b, extent, width, height, resampling, binCount, h.Put());
        if (SUCCEEDED(hr)) hr = made->Add(h.Get());
        if (FAILED(hr)) return hr;
      }
      *histograms = made.Detach();
      return S_OK;
    });
  }

 private:
  SharedDataset dataset_;
};

// OpenFrom must succeed before a maker can be had. The two settings are only kept here for callers
// to read; they are not passed to the maker, so the caller gives them to ComputeHistograms.
class HistogramSource : public IRasterHistogramSource, public IRasterHistogramProvider {
 public:
  using Interfaces = InterfaceList<IRasterHistogramSource, IRasterHistogramProvider>;
  virtual ~HistogramSource() = default;

  HRESULT OpenFrom(IUnknown* raster) override {
    // Opened into a local first, so a failed call leaves the earlier dataset in use.
    SharedDataset opened;
    HRESULT hr = OpenDatasetFrom(raster, &opened);
    if (FAILED(hr)) return hr;
    dataset_ = std::move(opened);
    return S_OK;
  }
  HRESULT get_Resampling(LONG* method) override { return Answer(method, resampling_); }
  HRESULT put_Resampling(LONG method) override {
    // Only a range test; ResamplingOf matches the exact method when a histogram is computed.
    if (method < RasterResampleNearest || method > RasterResampleMode) return E_INVALIDARG;
    resampling_ = method;
    return S_OK;
  }
  HRESULT get_BinCount(LONG* count) override { return Answer(count, bins_); }
  HRESULT put_BinCount(LONG count) override {
    // The same limits as in ComputeBandHistogram, so a count accepted here is not refused there.
    if (count < 1 || count > kRasterMaxBins) return E_INVALIDARG;
    bins_ = count;
    return S_OK;
  }

  HRESULT GetHistogramMaker(IRasterHistogramMaker** maker) override {
    if (!maker) return E_POINTER;
    *maker = nullptr;
    if (!dataset_) return E_UNEXPECTED;
    // The maker takes the dataset of this moment; a later OpenFrom does not change makers already
    // handed out.
    return Guarded([&] { return data::HandOut(data::NewObject<HistogramMaker>(dataset_), maker); });
  }

 private:
  SharedDataset dataset_;
  LONG resampling_ = RasterResampleNearest;
  LONG bins_ = kDefaultBins;
};

}  // namespace

}  // namespace ka::host::raster

KA_HOST_CLASS(CLSID_Point, ::ka::host::raster::Point)
KA_HOST_CLASS(CLSID_RasterHistogramSource, ::ka::host::raster::HistogramSource)
