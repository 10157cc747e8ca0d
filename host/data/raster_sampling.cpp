// Reading a band onto a grid of another size, the bins histograms use,
// pixel types, stored statistics and the progress sink of long reads.
#include <cpl_error.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "host/data/raster_internal.h"
#include "host/raster_progress.h"

namespace ka::host::raster {

// ---- Progress ------------------------------------------------------------------

namespace {

// Reports whole percents only, so that a sink is not called per row.
class ProgressReporter {
 public:
  explicit ProgressReporter(int steps) : sink_(ThreadProgress()), steps_(std::max(steps, 1)) {}
  // False when the sink asks to stop.
  bool Step(int done) {
    if (!sink_.fn) return true;
    int percent = static_cast<int>(std::int64_t(done) * 100 / steps_);
    if (percent == last_) return true;
    last_ = percent;
    return sink_.fn(percent / 100.0, "", sink_.data) != 0;
  }

 private:
  ProgressSink sink_;
  int steps_;
  int last_ = -1;
};

// Cells a reader holds at once (doubles), so that memory stays bounded
// whatever the grid.
constexpr std::int64_t kChunkCells = 1 << 20;

bool IsWhole(double v) { return v == std::floor(v); }

// A buffer of whole blocks holds at most this many bytes; a window whose
// block row would need more is read row by row through GDAL instead.
constexpr std::size_t kBlockRowBytes = std::size_t(32) << 20;

// Nearest neighbour, done here rather than by GDAL so that every output
// cell takes exactly the source cell under its centre. The cells are read
// as `T`. In the band's own type, the blocks that hold each distinct
// source row go straight from GDAL into one buffer of a block row (no
// block cache in between); in another type, or where a block row would be
// too large, that row alone is read through GDAL. `take(line, offsets, n)`
// gets each output row as the cells line[offsets[0]] ...
// line[offsets[n - 1]].
template <class T, class Take>
[[nodiscard]] HRESULT ReadNearestAs(GDALRasterBandH band, GDALDataType type, const SampleWindow& w, Take&& take) {
  const int bandCols = GDALGetRasterBandXSize(band), bandRows = GDALGetRasterBandYSize(band);
  if (bandCols < 1 || bandRows < 1) return E_FAIL;
  const int x0 = std::clamp(static_cast<int>(std::floor(w.xOffset)), 0, bandCols - 1);
  const int x1 = std::clamp(static_cast<int>(std::ceil(w.xOffset + w.xSize)), x0 + 1, bandCols);
  const int span = x1 - x0;
  const bool direct = IsWhole(w.xOffset) && w.xSize == span && w.columns == span;
  int bx = 0, by = 0;
  GDALGetBlockSize(band, &bx, &by);
  bx = std::max(bx, 1);
  by = std::max(by, 1);
  const int firstBlock = x0 / bx, lastBlock = (x1 - 1) / bx;
  const std::size_t blockCells = static_cast<std::size_t>(bx) * static_cast<std::size_t>(by);
  const std::size_t across = static_cast<std::size_t>(lastBlock - firstBlock + 1);
  // Blocks hold the band's own type; another type is GDAL's conversion.
  const bool byBlocks = GDALGetRasterDataType(band) == type && blockCells <= kBlockRowBytes / sizeof(T) / across;
  std::vector<T> buffer(byBlocks ? blockCells * across : static_cast<std::size_t>(span));
  // Where each output column's cell lies in a row of the buffer.
  std::vector<std::size_t> offsets(static_cast<std::size_t>(w.columns));
  const double step = w.xSize / w.columns;
  for (int c = 0; c < w.columns; ++c) {
    const int sx = direct ? x0 + c : std::clamp(static_cast<int>(std::floor(w.xOffset + (c + 0.5) * step)), x0, x1 - 1);
    offsets[static_cast<std::size_t>(c)] =
        byBlocks ? static_cast<std::size_t>(sx / bx - firstBlock) * blockCells + static_cast<std::size_t>(sx % bx)
                 : static_cast<std::size_t>(sx - x0);
  }
  ProgressReporter progress(w.rows);
  const double yStep = w.ySize / w.rows;
  int loaded = -1;  // the block row, or the row, in the buffer
  for (int r = 0; r < w.rows; ++r) {
    const int sy = std::clamp(static_cast<int>(std::floor(w.yOffset + (r + 0.5) * yStep)), 0, bandRows - 1);
    const T* line = buffer.data();
    if (byBlocks) {
      const int blockRow = sy / by;
      if (blockRow != loaded) {
        for (int b = firstBlock; b <= lastBlock; ++b)
          if (GDALReadBlock(band, b, blockRow, buffer.data() + static_cast<std::size_t>(b - firstBlock) * blockCells) !=
              CE_None)
            return E_FAIL;
        loaded = blockRow;
      }
      line += static_cast<std::size_t>(sy % by) * static_cast<std::size_t>(bx);
    } else if (sy != loaded) {
      if (GDALRasterIO(band, GF_Read, x0, sy, span, 1, buffer.data(), span, 1, type, 0, 0) != CE_None) return E_FAIL;
      loaded = sy;
    }
    take(line, offsets.data(), w.columns);
    if (!progress.Step(r + 1)) return E_ABORT;
  }
  return S_OK;
}

// As ReadNearestAs, each output row converted to doubles.
template <class T>
[[nodiscard]] HRESULT ReadNearestTyped(GDALRasterBandH band, GDALDataType type, const SampleWindow& w,
                                       const std::function<void(const double*, int)>& take) {
  std::vector<double> row(static_cast<std::size_t>(w.columns));
  return ReadNearestAs<T>(band, type, w, [&](const T* line, const std::size_t* offsets, int n) {
    double* out = row.data();
    for (int i = 0; i < n; ++i) out[i] = static_cast<double>(line[offsets[i]]);
    take(out, n);
  });
}

// Types whose every value a double holds exactly are read in their own
// type and widened here, as GDAL would; the others (64-bit whole numbers,
// complex numbers) are converted to doubles by GDAL.
[[nodiscard]] HRESULT ReadNearest(GDALRasterBandH band, const SampleWindow& w,
                                  const std::function<void(const double*, int)>& take) {
  switch (GDALGetRasterDataType(band)) {
    case GDT_Byte:
      return ReadNearestTyped<std::uint8_t>(band, GDT_Byte, w, take);
    case GDT_UInt16:
      return ReadNearestTyped<std::uint16_t>(band, GDT_UInt16, w, take);
    case GDT_Int16:
      return ReadNearestTyped<std::int16_t>(band, GDT_Int16, w, take);
    case GDT_UInt32:
      return ReadNearestTyped<std::uint32_t>(band, GDT_UInt32, w, take);
    case GDT_Int32:
      return ReadNearestTyped<std::int32_t>(band, GDT_Int32, w, take);
    case GDT_Float32:
      return ReadNearestTyped<float>(band, GDT_Float32, w, take);
    default:
      return ReadNearestTyped<double>(band, GDT_Float64, w, take);
  }
}

// Whole numbers of 8 or 16 bits: one counter per bit pattern while
// reading, each value then given to the bins once with its count.
template <class T>
[[nodiscard]] HRESULT CountByValue(GDALRasterBandH band, GDALDataType type, const SampleWindow& w,
                                   BinCounter* counter) {
  using Bits = std::make_unsigned_t<T>;
  constexpr std::size_t kValues = std::size_t(1) << (8 * sizeof(T));
  std::vector<std::uint64_t> cells(kValues, 0);
  std::uint64_t* count = cells.data();
  HRESULT hr = ReadNearestAs<T>(band, type, w, [count](const T* line, const std::size_t* offsets, int n) {
    for (int i = 0; i < n; ++i) ++count[static_cast<Bits>(line[offsets[i]])];
  });
  if (FAILED(hr)) return hr;
  for (std::size_t i = 0; i < kValues; ++i)
    if (count[i]) counter->Add(static_cast<double>(static_cast<T>(static_cast<Bits>(i))), count[i]);
  return S_OK;
}

// Wider whole numbers and reals: each picked cell into its bin.
template <class T>
[[nodiscard]] HRESULT CountEach(GDALRasterBandH band, GDALDataType type, const SampleWindow& w, BinCounter* counter) {
  return ReadNearestAs<T>(band, type, w, [counter](const T* line, const std::size_t* offsets, int n) {
    for (int i = 0; i < n; ++i) counter->Add(static_cast<double>(line[offsets[i]]), 1);
  });
}

// Other resampling methods are GDAL's, over floating-point source windows
// so that chunks join without a seam.
[[nodiscard]] HRESULT ReadResampled(GDALRasterBandH band, const SampleWindow& w,
                                    const std::function<void(const double*, int)>& take) {
  const int bandCols = GDALGetRasterBandXSize(band), bandRows = GDALGetRasterBandYSize(band);
  const int chunkRows = static_cast<int>(std::clamp<std::int64_t>(kChunkCells / w.columns, 1, w.rows));
  std::vector<double> buffer(static_cast<std::size_t>(chunkRows) * static_cast<std::size_t>(w.columns));
  const double yStep = w.ySize / w.rows;
  const int nx = std::clamp(static_cast<int>(std::floor(w.xOffset)), 0, bandCols - 1);
  const int nxSize = std::clamp(static_cast<int>(std::ceil(w.xOffset + w.xSize)) - nx, 1, bandCols - nx);
  ProgressReporter progress(w.rows);
  for (int r0 = 0; r0 < w.rows; r0 += chunkRows) {
    const int n = std::min(chunkRows, w.rows - r0);
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = w.resampling;
    extra.bFloatingPointWindowValidity = TRUE;
    extra.dfXOff = w.xOffset;
    extra.dfXSize = w.xSize;
    extra.dfYOff = w.yOffset + r0 * yStep;
    extra.dfYSize = n * yStep;
    const int ny = std::clamp(static_cast<int>(std::floor(extra.dfYOff)), 0, bandRows - 1);
    const int nySize = std::clamp(static_cast<int>(std::ceil(extra.dfYOff + extra.dfYSize)) - ny, 1, bandRows - ny);
    if (GDALRasterIOEx(band, GF_Read, nx, ny, nxSize, nySize, buffer.data(), w.columns, n, GDT_Float64, 0, 0, &extra) !=
        CE_None)
      return E_FAIL;
    for (int i = 0; i < n; ++i) take(buffer.data() + static_cast<std::size_t>(i) * w.columns, w.columns);
    if (!progress.Step(r0 + n)) return E_ABORT;
  }
  return S_OK;
}

[[nodiscard]] HRESULT CheckWindow(const SampleWindow& w) {
  if (w.columns < 1 || w.rows < 1 || w.columns > kRasterMaxSide || w.rows > kRasterMaxSide) return E_INVALIDARG;
  if (!(w.xSize > 0) || !(w.ySize > 0) || !std::isfinite(w.xOffset + w.xSize + w.yOffset + w.ySize))
    return E_INVALIDARG;
  return S_OK;
}

}  // namespace

[[nodiscard]] HRESULT ReadSampled(GDALRasterBandH band, const SampleWindow& w,
                                  const std::function<void(const double*, int)>& take) {
  if (!band) return E_FAIL;
  HRESULT hr = CheckWindow(w);
  if (FAILED(hr)) return hr;
  CPLErrorReset();
  return w.resampling == GRIORA_NearestNeighbour ? ReadNearest(band, w, take) : ReadResampled(band, w, take);
}

[[nodiscard]] HRESULT CountSampled(GDALRasterBandH band, const SampleWindow& w, BinCounter* counter) {
  if (band && w.resampling == GRIORA_NearestNeighbour) {
    HRESULT hr = CheckWindow(w);
    if (FAILED(hr)) return hr;
    CPLErrorReset();
    switch (GDALGetRasterDataType(band)) {
      case GDT_Byte:
        return CountByValue<std::uint8_t>(band, GDT_Byte, w, counter);
      case GDT_UInt16:
        return CountByValue<std::uint16_t>(band, GDT_UInt16, w, counter);
      case GDT_Int16:
        return CountByValue<std::int16_t>(band, GDT_Int16, w, counter);
      case GDT_UInt32:
        return CountEach<std::uint32_t>(band, GDT_UInt32, w, counter);
      case GDT_Int32:
        return CountEach<std::int32_t>(band, GDT_Int32, w, counter);
      case GDT_Float32:
        return CountEach<float>(band, GDT_Float32, w, counter);
      case GDT_Float64:
        return CountEach<double>(band, GDT_Float64, w, counter);
      default:
        break;
    }
  }
  return ReadSampled(band, w, [counter](const double* v, int n) { counter->Add(v, n); });
}

SampleWindow WholeWindow(const RasterState& raster) {
  SampleWindow w;
  w.xSize = raster.dataset->columns;
  w.ySize = raster.dataset->rows;
  w.columns = raster.columns;
  w.rows = raster.rows;
  return w;
}

// ---- Bins -------------------------------------------------------------------------

BinPlan PlanBins(double min, double max, bool integerBand, int realBins) {
  BinPlan plan;
  if (integerBand) {
    const double lo = std::floor(min), hi = std::ceil(max);
    if (hi - lo + 1 <= kRasterMaxBins) {
      plan.lower = lo - 0.5;
      plan.upper = hi + 0.5;
      plan.count = static_cast<int>(hi - lo + 1);
      return plan;
    }
  }
  // Bins of reals are centred on min, min + w, ..., max (w = (max - min) /
  // (count - 1)): the tool utility service labels bin i with min + i w, so
  // each label is its bin's middle, and min and max fall in the end bins.
  plan.count = min == max ? 1 : std::clamp(realBins, 1, static_cast<int>(kRasterMaxBins));
  plan.lower = min;
  plan.upper = max;
  if (plan.count > 1) {
    const double half = (max - min) / (plan.count - 1) / 2;
    plan.lower = min - half;
    plan.upper = max + half;
  }
  plan.clampOutside = true;
  return plan;
}

BinCounter::BinCounter(const BinPlan& plan, std::optional<double> noData)
    : plan_(plan), noData_(noData), counts_(static_cast<std::size_t>(plan.count)) {
  const double width = plan.upper - plan.lower;
  scale_ = width > 0 ? plan.count / width : 0;
}

void BinCounter::Add(const double* values, int n) {
  for (int i = 0; i < n; ++i) Add(values[i], 1);
}

HistogramData BinCounter::Finish() && {
  HistogramData h;
  h.lower = plan_.lower;
  h.upper = plan_.upper;
  h.counts.assign(counts_.begin(), counts_.end());
  return h;
}

// ---- Pixel types, NoData, statistics ------------------------------------------------

LONG PixelTypeOf(GDALRasterBandH band) {
  const GDALDataType t = GDALGetRasterDataType(band);
  if (t == GDT_Byte) {
    const char* bits = GDALGetMetadataItem(band, "NBITS", "IMAGE_STRUCTURE");
    if (bits && std::string_view(bits) == "1") return RasterPixel1Bit;
    if (bits && std::string_view(bits) == "2") return RasterPixel2Bit;
    if (bits && std::string_view(bits) == "4") return RasterPixel4Bit;
    const char* signedness = GDALGetMetadataItem(band, "PIXELTYPE", "IMAGE_STRUCTURE");
    if (signedness && std::string_view(signedness) == "SIGNEDBYTE") return RasterPixelInt8;
    return RasterPixelUInt8;
  }
  switch (t) {
    case GDT_UInt16:
      return RasterPixelUInt16;
    case GDT_Int16:
      return RasterPixelInt16;
    case GDT_UInt32:
      return RasterPixelUInt32;
    case GDT_Int32:
      return RasterPixelInt32;
    case GDT_Float32:
      return RasterPixelFloat32;
    case GDT_Float64:
      return RasterPixelFloat64;
    case GDT_UInt64:
      return RasterPixelUInt64;
    case GDT_Int64:
      return RasterPixelInt64;
    default:
      break;
  }
  return GDALDataTypeIsComplex(t) ? RasterPixelComplex : RasterPixelUnknown;
}

bool IsIntegerPixelType(LONG type) {
  return (type >= RasterPixel1Bit && type <= RasterPixelInt32) || type == RasterPixelUInt64 || type == RasterPixelInt64;
}

std::optional<double> RasterState::NoData(int index) const {
  if (index >= 0 && static_cast<std::size_t>(index) < bands.size() && bands[static_cast<std::size_t>(index)].noData)
    return bands[static_cast<std::size_t>(index)].noData;
  int has = FALSE;
  double v = GDALGetRasterNoDataValue(dataset->Band(index), &has);
  if (!has || std::isnan(v)) return std::nullopt;
  return v;
}

SharedRaster NewRasterState(const SharedDataset& dataset) {
  auto state = std::make_shared<RasterState>();
  state->dataset = dataset;
  state->rows = dataset->rows;
  state->columns = dataset->columns;
  state->cellWidth = dataset->description.cellWidth;
  state->cellHeight = dataset->description.cellHeight;
  state->bands.resize(static_cast<std::size_t>(dataset->bands));
  return state;
}

HRESULT StoredStatistics(GDALRasterBandH band, double* min, double* max, double* mean, double* std) {
  if (!band) return E_INVALIDARG;
  // Neither approximate nor forced: only what the band already carries.
  // GDAL answers a band without them with a warning and nothing posted; a
  // failure posted on the way (the file's metadata or side file could not
  // be read) is no such answer.
  CPLErrorReset();
  const data::GdalFailures failures;
  const CPLErr got = GDALGetRasterStatistics(band, FALSE, FALSE, min, max, mean, std);
  if (failures.Failed()) return failures.Answer("GDAL cannot read the band's statistics");
  if (got != CE_None) return S_FALSE;
  return std::isfinite(*min) && std::isfinite(*max) && *min <= *max ? S_OK : S_FALSE;
}

}  // namespace ka::host::raster
