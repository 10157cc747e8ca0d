// Exact counts of a band: every cell of the dataset, read in strips of whole
// blocks in the band's own data type, so that counting costs little more
// than reading. Whole numbers are counted into a dense array (a direct
// index for 8 and 16 bits, an offset window that grows with the values
// seen for wider types, a hash map once the values spread too far); reals
// into equal bins between the smallest and the largest cell. Statistics
// are computed the same way, in memory: nothing is written beside the
// dataset (GDAL's own statistics computation would store its result in a
// side file or inside a GeoPackage).
#include <cpl_error.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "host/data/raster_internal.h"
#include "host/raster_progress.h"

namespace ka::host::raster {

namespace {

// Bytes a strip holds at most; a strip is whole block rows where it can be.
constexpr std::size_t kStripBytes = std::size_t(16) << 20;
// Widest offset window for counting wide integers densely (entries of
// 8 bytes: 128 MiB); values spread wider go to a hash map.
constexpr std::int64_t kMaxDenseSpan = std::int64_t(1) << 24;

// The fraction done to the thread's sink after every strip read, so that
// a sink that stops the count (Ctrl-C) is heard within one strip, however
// many cells a percent holds.
class Progress {
 public:
  explicit Progress(std::int64_t steps, int passes = 1)
      : sink_(ThreadProgress()), steps_(std::max<std::int64_t>(steps, 1) * passes) {}
  bool Step(std::int64_t done) {
    if (!sink_.fn) return true;
    return sink_.fn(static_cast<double>(done + base_) / static_cast<double>(steps_), "", sink_.data) != 0;
  }
  void NextPass(std::int64_t rows) { base_ += rows; }

 private:
  ProgressSink sink_;
  std::int64_t steps_;
  std::int64_t base_ = 0;
};

// Reads the whole band in strips of `T`, handing each strip's cells to
// `take`. E_FAIL when GDAL cannot read; E_ABORT when the sink stops it.
template <class T, class Take>
[[nodiscard]] HRESULT ReadStrips(GDALRasterBandH band, GDALDataType type, Progress& progress, Take&& take) {
  const int columns = GDALGetRasterBandXSize(band), rows = GDALGetRasterBandYSize(band);
  if (columns < 1 || rows < 1) return E_FAIL;
  int blockX = 0, blockY = 0;
  GDALGetBlockSize(band, &blockX, &blockY);
  blockY = std::max(blockY, 1);
  const std::size_t rowBytes = static_cast<std::size_t>(columns) * sizeof(T);
  std::int64_t stripRows = static_cast<std::int64_t>(std::max<std::size_t>(kStripBytes / rowBytes, 1));
  if (stripRows >= blockY) stripRows -= stripRows % blockY;  // whole blocks
  stripRows = std::min<std::int64_t>(stripRows, rows);
  std::vector<T> buffer(static_cast<std::size_t>(stripRows) * static_cast<std::size_t>(columns));
  CPLErrorReset();
  for (int r0 = 0; r0 < rows; r0 += static_cast<int>(stripRows)) {
    const int n = static_cast<int>(std::min<std::int64_t>(stripRows, rows - r0));
    if (GDALRasterIO(band, GF_Read, 0, r0, columns, n, buffer.data(), columns, n, type, 0, 0) != CE_None) return E_FAIL;
    take(buffer.data(), static_cast<std::size_t>(n) * static_cast<std::size_t>(columns));
    if (!progress.Step(r0 + n)) return E_ABORT;
  }
  return S_OK;
}

bool SignedBytes(GDALRasterBandH band) { return PixelTypeOf(band) == RasterPixelInt8; }

// The NoData value as a whole number, when a whole number can equal it.
template <class V>
std::optional<V> WholeNoData(std::optional<double> nd) {
  if (!nd || !std::isfinite(*nd) || *nd != std::floor(*nd)) return std::nullopt;
  if (*nd < static_cast<double>(std::numeric_limits<V>::lowest()) ||
      *nd > static_cast<double>(std::numeric_limits<V>::max()))
    return std::nullopt;
  return static_cast<V>(*nd);
}

[[nodiscard]] HRESULT AddEntry(IValueCountList* list, std::int64_t value, std::uint64_t count) {
  const auto n = static_cast<std::int64_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::int64_t>::max()));
  if (value >= std::numeric_limits<LONG>::min() && value <= std::numeric_limits<LONG>::max())
    return list->AddInteger(static_cast<LONG>(value), n);
  return list->AddReal(static_cast<double>(value), n);
}

// 8 and 16 bits: a direct index of every possible value.
template <class T>
[[nodiscard]] HRESULT CountSmall(GDALRasterBandH band, GDALDataType type, std::optional<double> noData,
                                 IValueCountList* list, std::int64_t* noDataCells, Progress& progress,
                                 bool signedBytes) {
  constexpr std::size_t kValues = std::size_t(1) << (8 * sizeof(T));
  std::vector<std::uint64_t> counts(kValues, 0);
  std::uint64_t* c = counts.data();
  // Counted by bit pattern, so that a signed value indexes as unsigned.
  using Bits = std::make_unsigned_t<T>;
  HRESULT hr = ReadStrips<T>(band, type, progress, [c](const T* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) ++c[static_cast<Bits>(v[i])];
  });
  if (FAILED(hr)) return hr;
  // Index i holds the cells whose bits are i; signed types order from the
  // most negative value.
  const bool isSigned = std::is_signed_v<T> || signedBytes;
  auto valueOf = [&](std::size_t i) -> std::int64_t {
    if (!isSigned) return static_cast<std::int64_t>(i);
    return i >= kValues / 2 ? static_cast<std::int64_t>(i) - static_cast<std::int64_t>(kValues)
                            : static_cast<std::int64_t>(i);
  };
  auto widen = [](auto v) -> std::optional<std::int64_t> {
    if (!v) return std::nullopt;
    return static_cast<std::int64_t>(*v);
  };
  const std::optional<std::int64_t> nd =
      !isSigned
          ? (sizeof(T) == 1 ? widen(WholeNoData<std::uint8_t>(noData)) : widen(WholeNoData<std::uint16_t>(noData)))
          : (sizeof(T) == 1 ? widen(WholeNoData<std::int8_t>(noData)) : widen(WholeNoData<std::int16_t>(noData)));
  std::vector<std::size_t> order;
  order.reserve(kValues);
  if (isSigned)
    for (std::size_t i = kValues / 2; i < kValues; ++i) order.push_back(i);
  for (std::size_t i = 0; i < (isSigned ? kValues / 2 : kValues); ++i) order.push_back(i);
  for (std::size_t i : order) {
    if (!c[i]) continue;
    const std::int64_t value = valueOf(i);
    if (nd && value == *nd) {
      *noDataCells += static_cast<std::int64_t>(c[i]);
      continue;
    }
    if (FAILED(hr = AddEntry(list, value, c[i]))) return hr;
  }
  return S_OK;
}

// Wider whole numbers: a dense window [base, base + size) that grows to
// cover the values seen while it stays narrow, and a hash map beyond.
template <class T>
class WideCounter {
 public:
  void Add(const T* v, std::size_t n) {
    if (!sparse_.empty() || tooWide_) {
      for (std::size_t i = 0; i < n; ++i) ++sparse_[static_cast<std::int64_t>(v[i])];
      return;
    }
    if (n == 0) return;
    auto [lo, hi] = std::minmax_element(v, v + n);
    if (!Cover(static_cast<std::int64_t>(*lo), static_cast<std::int64_t>(*hi))) {
      ToSparse();
      Add(v, n);
      return;
    }
    std::uint64_t* c = dense_.data();
    const std::int64_t base = base_;
    for (std::size_t i = 0; i < n; ++i) ++c[static_cast<std::int64_t>(v[i]) - base];
  }

  // Every value with its count, ascending.
  std::vector<std::pair<std::int64_t, std::uint64_t>> Entries() const {
    std::vector<std::pair<std::int64_t, std::uint64_t>> out;
    if (tooWide_ || !sparse_.empty()) {
      out.assign(sparse_.begin(), sparse_.end());
      std::sort(out.begin(), out.end());
      return out;
    }
    for (std::size_t i = 0; i < dense_.size(); ++i)
      if (dense_[i]) out.emplace_back(base_ + static_cast<std::int64_t>(i), dense_[i]);
    return out;
  }

 private:
  bool Cover(std::int64_t lo, std::int64_t hi) {
    if (dense_.empty()) {
      if (hi - lo >= kMaxDenseSpan) return false;
      base_ = lo;
      dense_.assign(static_cast<std::size_t>(hi - lo + 1), 0);
      return true;
    }
    const std::int64_t newLo = std::min(lo, base_);
    const std::int64_t newHi = std::max(hi, base_ + static_cast<std::int64_t>(dense_.size()) - 1);
    if (newHi - newLo >= kMaxDenseSpan) return false;
    if (newLo == base_ && newHi == base_ + static_cast<std::int64_t>(dense_.size()) - 1) return true;
    std::vector<std::uint64_t> grown(static_cast<std::size_t>(newHi - newLo + 1), 0);
    std::copy(dense_.begin(), dense_.end(), grown.begin() + (base_ - newLo));
    dense_ = std::move(grown);
    base_ = newLo;
    return true;
  }
  void ToSparse() {
    tooWide_ = true;
    for (std::size_t i = 0; i < dense_.size(); ++i)
      if (dense_[i]) sparse_[base_ + static_cast<std::int64_t>(i)] = dense_[i];
    dense_.clear();
    dense_.shrink_to_fit();
  }

  std::int64_t base_ = 0;
  std::vector<std::uint64_t> dense_;
  std::unordered_map<std::int64_t, std::uint64_t> sparse_;
  bool tooWide_ = false;
};

template <class T>
[[nodiscard]] HRESULT CountWide(GDALRasterBandH band, GDALDataType type, std::optional<double> noData,
                                IValueCountList* list, std::int64_t* noDataCells, Progress& progress) {
  WideCounter<T> counter;
  HRESULT hr = ReadStrips<T>(band, type, progress, [&](const T* v, std::size_t n) { counter.Add(v, n); });
  if (FAILED(hr)) return hr;
  const std::optional<T> nd = WholeNoData<T>(noData);
  for (const auto& [value, count] : counter.Entries()) {
    if (nd && value == static_cast<std::int64_t>(*nd)) {
      *noDataCells += static_cast<std::int64_t>(count);
      continue;
    }
    if (FAILED(hr = AddEntry(list, value, count))) return hr;
  }
  return S_OK;
}

// Hands every cell of the band to `take` as a double (reals read in their
// own type and widened here).
template <class Take>
[[nodiscard]] HRESULT ReadAsDoubles(GDALRasterBandH band, Progress& progress, Take&& take) {
  switch (GDALGetRasterDataType(band)) {
    case GDT_Float32:
      return ReadStrips<float>(band, GDT_Float32, progress, [&](const float* v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) take(static_cast<double>(v[i]));
      });
    default:
      return ReadStrips<double>(band, GDT_Float64, progress, [&](const double* v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) take(v[i]);
      });
  }
}

// Byte bands flagged signed are read as bytes and their bits taken as
// signed values.
double CellValue(double v, bool signedBytes) { return signedBytes && v >= 128 ? v - 256 : v; }

}  // namespace

[[nodiscard]] HRESULT CountBandValues(const RasterState& raster, int index, IValueCountList** out,
                                      std::int64_t* noDataCells) {
  GDALRasterBandH band = raster.dataset->Band(index);
  if (!band) return E_INVALIDARG;
  const LONG pixel = PixelTypeOf(band);
  if (!IsIntegerPixelType(pixel)) return E_INVALIDARG;
  ComPtr<IValueCountList> list;
  HRESULT hr = NewValueCountList(list.Put());
  if (FAILED(hr)) return hr;
  const std::optional<double> noData = raster.NoData(index);
  Progress progress(GDALGetRasterBandYSize(band));
  std::int64_t nd = 0;
  switch (GDALGetRasterDataType(band)) {
    case GDT_Byte:
      hr = CountSmall<std::uint8_t>(band, GDT_Byte, noData, list.Get(), &nd, progress, SignedBytes(band));
      break;
    case GDT_UInt16:
      hr = CountSmall<std::uint16_t>(band, GDT_UInt16, noData, list.Get(), &nd, progress, false);
      break;
    case GDT_Int16:
      hr = CountSmall<std::int16_t>(band, GDT_Int16, noData, list.Get(), &nd, progress, false);
      break;
    case GDT_UInt32:
      hr = CountWide<std::uint32_t>(band, GDT_UInt32, noData, list.Get(), &nd, progress);
      break;
    case GDT_Int32:
      hr = CountWide<std::int32_t>(band, GDT_Int32, noData, list.Get(), &nd, progress);
      break;
    case GDT_Int64:
      hr = CountWide<std::int64_t>(band, GDT_Int64, noData, list.Get(), &nd, progress);
      break;
    case GDT_UInt64:
      // Read as 64-bit signed: GDAL clamps the values above that range.
      hr = CountWide<std::int64_t>(band, GDT_Int64, noData, list.Get(), &nd, progress);
      break;
    default:
      return E_INVALIDARG;
  }
  if (FAILED(hr)) return hr;
  *noDataCells = nd;
  *out = list.Detach();
  return S_OK;
}

[[nodiscard]] HRESULT CountBandBins(const RasterState& raster, int index, LONG binCount, IRasterHistogram** out,
                                    std::int64_t* noDataCells) {
  if (binCount < 1 || binCount > kRasterMaxBins) return E_INVALIDARG;
  GDALRasterBandH band = raster.dataset->Band(index);
  if (!band) return E_INVALIDARG;
  const std::optional<double> noData = raster.NoData(index);
  const bool signedBytes = SignedBytes(band);
  const bool isReal = !IsIntegerPixelType(PixelTypeOf(band));
  Progress progress(GDALGetRasterBandYSize(band), 2);
  // First the range of the cells, then the cells into bins of it.
  bool any = false;
  double lo = 0, hi = 0;
  std::int64_t nd = 0;
  auto read = [&](auto&& take) {
    if (isReal) return ReadAsDoubles(band, progress, take);
    return ReadStrips<double>(band, GDT_Float64, progress, [&](const double* v, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) take(CellValue(v[i], signedBytes));
    });
  };
  HRESULT hr = read([&](double v) {
    if (std::isnan(v) || (noData && v == *noData)) {
      ++nd;
      return;
    }
    lo = any ? std::min(lo, v) : v;
    hi = any ? std::max(hi, v) : v;
    any = true;
  });
  if (FAILED(hr)) return hr;
  if (!any || !std::isfinite(lo) || !std::isfinite(hi)) return E_FAIL;
  progress.NextPass(GDALGetRasterBandYSize(band));
  const int bins = lo == hi ? 1 : static_cast<int>(binCount);
  std::vector<std::uint64_t> counts(static_cast<std::size_t>(bins), 0);
  const double scale = hi > lo ? bins / (hi - lo) : 0;
  hr = read([&](double v) {
    if (!(v >= lo && v <= hi)) return;  // NaN, NoData outside the range
    if (noData && v == *noData) return;
    const int bin = std::min(static_cast<int>((v - lo) * scale), bins - 1);
    ++counts[static_cast<std::size_t>(bin)];
  });
  if (FAILED(hr)) return hr;
  HistogramData data;
  data.lower = lo;
  data.upper = hi;
  data.counts.assign(counts.begin(), counts.end());
  *noDataCells = nd;
  return NewHistogram(std::move(data), out);
}

[[nodiscard]] HRESULT ComputeBandStatistics(const SharedRaster& raster, int index, IRasterStatistics** out) {
  GDALRasterBandH band = raster->dataset->Band(index);
  if (!band) return E_INVALIDARG;
  const std::optional<double> noData = raster->NoData(index);
  const bool signedBytes = SignedBytes(band);
  Progress progress(GDALGetRasterBandYSize(band));
  std::int64_t n = 0;
  double lo = 0, hi = 0;
  // Welford's update keeps the variance exact enough for large counts.
  double mean = 0, m2 = 0;
  auto take = [&](double v) {
    v = CellValue(v, signedBytes);
    if (std::isnan(v) || (noData && v == *noData)) return;
    lo = n == 0 ? v : std::min(lo, v);
    hi = n == 0 ? v : std::max(hi, v);
    ++n;
    const double d = v - mean;
    mean += d / static_cast<double>(n);
    m2 += d * (v - mean);
  };
  HRESULT hr = IsIntegerPixelType(PixelTypeOf(band)) ? ReadStrips<double>(band, GDT_Float64, progress,
                                                                          [&](const double* v, std::size_t k) {
                                                                            for (std::size_t i = 0; i < k; ++i)
                                                                              take(v[i]);
                                                                          })
                                                     : ReadAsDoubles(band, progress, take);
  if (FAILED(hr)) return hr;
  if (n == 0) return E_FAIL;
  return NewStatistics(raster, index, lo, hi, mean, std::sqrt(std::max(m2 / static_cast<double>(n), 0.0)), out);
}

}  // namespace ka::host::raster
