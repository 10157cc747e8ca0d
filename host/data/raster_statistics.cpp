// Band statistics of the host stand-in: the numbers a band carries, and a
// recalculation on a sampled grid that never writes the file.
#include <algorithm>
#include <cmath>
#include <vector>

#include "host/data/raster_internal.h"

namespace ka::host::raster {

namespace {

using data::Guarded;

// Holds four statistics of one band and answers them until Recalculate replaces them. The skip
// factors and the ignored values only shape the next Recalculate; setting them leaves the current
// numbers as they are. Recalculate streams the sampled rows of the whole raster through a running
// minimum, maximum, sum and sum of squares.
class RasterStatisticsObject : public IRasterStatistics {
 public:
  using Interfaces = InterfaceList<IRasterStatistics>;
  RasterStatisticsObject(SharedRaster raster, int index, double min, double max, double mean, double std)
      : raster_(std::move(raster)), index_(index), min_(min), max_(max), mean_(mean), std_(std) {}
  virtual ~RasterStatisticsObject() = default;

  HRESULT get_Minimum(double* v) override { return Out(min_, v); }
  HRESULT get_Maximum(double* v) override { return Out(max_, v); }
  HRESULT get_Mean(double* v) override { return Out(mean_, v); }
  HRESULT get_StandardDeviation(double* v) override { return Out(std_, v); }

  HRESULT get_SkipFactorX(LONG* f) override { return OutFactor(skipX_, f); }
  HRESULT put_SkipFactorX(LONG f) override { return PutFactor(f, &skipX_); }
  HRESULT get_SkipFactorY(LONG* f) override { return OutFactor(skipY_, f); }
  HRESULT put_SkipFactorY(LONG f) override { return PutFactor(f, &skipY_); }

  // With nothing ignored the answer is VT_EMPTY, which put_IgnoredValues takes back as an empty
  // list. Otherwise the caller gets a new array and must clear it.
  HRESULT get_IgnoredValues(VARIANT* values) override {
    if (!values) return E_POINTER;
    VariantInit(values);
    if (ignored_.empty()) return S_OK;
    SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, static_cast<std::uint32_t>(ignored_.size()));
    if (!a) return E_OUTOFMEMORY;
    void* data = nullptr;
    SafeArrayAccessData(a, &data);
    std::copy(ignored_.begin(), ignored_.end(), static_cast<double*>(data));
    SafeArrayUnaccessData(a);
    values->vt = VT_ARRAY | VT_R8;
    values->parray = a;
    return S_OK;
  }

  // Takes a one-dimensional array of doubles, VT_EMPTY to clear the list, or a single value that
  // converts to a double. Values gather in a local vector, so a rejected input leaves the old list
  // in place.
  HRESULT put_IgnoredValues(const VARIANT* values) override {
    if (!values) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      std::vector<double> read;
      if (values->vt == (VT_ARRAY | VT_R8)) {
        SAFEARRAY* a = values->parray;
        if (!a || SafeArrayGetDim(a) != 1) return E_INVALIDARG;
        std::int32_t lo = 0, hi = -1;
        SafeArrayGetLBound(a, 1, &lo);
        SafeArrayGetUBound(a, 1, &hi);
        // The upper bound of a SAFEARRAY is inclusive: bounds 1 and 3 give three values.
        for (std::int32_t i = lo; i <= hi; ++i) {
          double v = 0;
          if (FAILED(SafeArrayGetElement(a, &i, &v))) return E_INVALIDARG;
          read.push_back(v);
        }
      } else if (values->vt != VT_EMPTY) {
        Variant converted;
        if (FAILED(VariantChangeType(&converted, values, 0, VT_R8)) || converted.vt != VT_R8) return E_INVALIDARG;
        read.push_back(converted.dblVal);
      }
      // Recalculate looks values up by binary search, which needs this order.
      std::sort(read.begin(), read.end());
      ignored_ = std::move(read);
      return S_OK;
    });
  }

  HRESULT Recalculate() override {
    return Guarded([&]() -> HRESULT {
      const RasterState& r = *raster_;
      SampleWindow w = WholeWindow(r);
      // One cell in `skip` along each side of the raster object's grid.
      w.columns = (r.columns + skipX_ - 1) / skipX_;
      // Rounds up, so a skip larger than the side still leaves one row. With 10 rows and a skip of
      // 4 this is (10 + 3) / 4 = 3 rows, spread evenly over the full height.
      w.rows = (r.rows + skipY_ - 1) / skipY_;
      const std::optional<double> noData = r.NoData(index_);
      std::int64_t n = 0;
      double lo = 0, hi = 0;
      long double sum = 0, squares = 0;
      HRESULT hr = ReadSampled(r.dataset->Band(index_), w, [&](const double* values, int count) {
        for (int i = 0; i < count; ++i) {
          const double v = values[i];
          // NaN equals nothing, so it needs its own test; a single one would turn both sums into
          // NaN.
          if (std::isnan(v) || (noData && v == *noData)) continue;
          if (!ignored_.empty() && std::binary_search(ignored_.begin(), ignored_.end(), v)) continue;
          // n counts the values accepted before this one, so 0 means the first, which seeds both
          // ends.
          lo = n == 0 ? v : std::min(lo, v);
          hi = n == 0 ? v : std::max(hi, v);
          sum += v;
          squares += static_cast<long double>(v) * v;
          ++n;
        }
      });
      if (FAILED(hr)) return hr;
      // Every cell was skipped: there is no mean, and the division below would be by zero.
      if (n == 0) return E_FAIL;
      const long double mean = sum / n;
      // Mean of the squares less the square of the mean. For 2, 4, 6: 56 / 3 - 16 = 2.67, a
      // deviation of about 1.63. Rounding can push equal values just below zero, where the root
      // would be NaN, hence the floor.
      const long double variance = std::max<long double>(squares / n - mean * mean, 0);
      // Stored only now, so a failed or stopped read keeps the earlier numbers.
      min_ = lo;
      max_ = hi;
      mean_ = static_cast<double>(mean);
      std_ = static_cast<double>(std::sqrt(variance));
      return S_OK;
    });
  }

 private:
  [[nodiscard]] static HRESULT Out(double v, double* out) { return Answer(out, v); }
  [[nodiscard]] static HRESULT OutFactor(int v, LONG* out) { return Answer(out, v); }
  // The lower bound of 1 keeps Recalculate from dividing by zero.
  [[nodiscard]] static HRESULT PutFactor(LONG v, int* field) {
    if (v < 1 || v > kRasterMaxSide) return E_INVALIDARG;
    *field = v;
    return S_OK;
  }

  SharedRaster raster_;
  // Zero-based, as RasterState::NoData uses it.
  int index_;
  double min_, max_, mean_, std_;
  int skipX_ = 1;
  int skipY_ = 1;
  std::vector<double> ignored_;  // sorted
};

}  // namespace

[[nodiscard]] HRESULT NewStatistics(const SharedRaster& raster, int index, double min, double max, double mean,
                                    double std, IRasterStatistics** out) {
  return data::HandOut(data::NewObject<RasterStatisticsObject>(raster, index, min, max, mean, std), out);
}

}  // namespace ka::host::raster
