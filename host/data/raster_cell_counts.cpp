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

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/data/block_reader.h"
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

// ---- Block reading ------------------------------------------------------------
//
// Counts read every block of the band straight from the driver
// (GDALReadBlock) into a buffer of their own: no block passes through GDAL's
// block cache, whose fresh memory (mapped on first touch by the kernel)
// cost more than the counting itself and whose size grew the process by
// the cache's whole allowance. Counting does not care in which order cells
// come, so blocks are shared out between threads, each with a dataset
// handle of its own (GDAL handles are not for concurrent use), and each
// thread's counts are added up at the end: exactly the counts of one thread.

// A block buffer larger than this is not read whole (a file of one strip
// holds its whole raster in one block): such bands are read in strips.
constexpr std::size_t kMaxBlockBytes = std::size_t(64) << 20;

// What every count reads: the band, the window and the threads asked for.
struct Cells {
  const RasterState& raster;
  int index;
  Window window;
  int threads;
  Progress& progress;
};

Window WindowOf(GDALRasterBandH band, const CellCountSettings& s) {
  if (s.width > 0 && s.height > 0) return {s.column, s.row, s.width, s.height};
  return {0, 0, GDALGetRasterBandXSize(band), GDALGetRasterBandYSize(band)};
}

// The processors this process may run on (a taskset narrows them).
int AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

// Reads window `w` of the band in strips of whole blocks (RasterIO), handing
// the cells of each row of the window to `take`. E_FAIL when GDAL cannot
// read; E_ABORT when the sink stops it.
template <class T, class Take>
[[nodiscard]] HRESULT ReadWindowStrips(GDALRasterBandH band, GDALDataType type, const Window& w, Progress& progress,
                                       Take&& take) {
  if (w.width < 1 || w.height < 1) return E_FAIL;
  int blockX = 0, blockY = 0;
  GDALGetBlockSize(band, &blockX, &blockY);
  blockY = std::max(blockY, 1);
  const std::size_t rowBytes = static_cast<std::size_t>(w.width) * sizeof(T);
  std::int64_t stripRows = static_cast<std::int64_t>(std::max<std::size_t>(kStripBytes / rowBytes, 1));
  if (stripRows >= blockY) stripRows -= stripRows % blockY;  // whole blocks
  stripRows = std::min<std::int64_t>(stripRows, w.height);
  std::vector<T> buffer(static_cast<std::size_t>(stripRows) * static_cast<std::size_t>(w.width));
  const int rows = GDALGetRasterBandYSize(band);
  const data::GdalFailures failures;
  for (int r0 = 0; r0 < w.height; r0 += static_cast<int>(stripRows)) {
    const int n = static_cast<int>(std::min<std::int64_t>(stripRows, w.height - r0));
    if (GDALRasterIO(band, GF_Read, w.x, w.y + r0, w.width, n, buffer.data(), w.width, n, type, 0, 0) != CE_None) {
      if (failures.OutOfMemory()) return E_OUTOFMEMORY;
      data::PostDataError("GDAL cannot read the band's cells: " +
                          (failures.Reason().empty() ? std::string("no reason given") : failures.Reason()));
      return E_FAIL;
    }
    take(buffer.data(), static_cast<std::size_t>(n) * static_cast<std::size_t>(w.width));
    if (!progress.Step(static_cast<std::int64_t>(r0 + n) * rows / w.height)) return E_ABORT;
  }
  return S_OK;
}

// Reads the whole band in strips of `T`, handing each strip's cells to
// `take`. E_FAIL when GDAL cannot read; E_ABORT when the sink stops it.
template <class T, class Take>
[[nodiscard]] HRESULT ReadStrips(GDALRasterBandH band, GDALDataType type, Progress& progress, Take&& take) {
  CPLErrorReset();
  return ReadWindowStrips<T>(band, type, {0, 0, GDALGetRasterBandXSize(band), GDALGetRasterBandYSize(band)}, progress,
                             std::forward<Take>(take));
}

// A dataset handle of a worker thread's own, over the same file as the
// raster's; null when the file cannot be opened again as the same raster.
data::DatasetPtr OpenAgain(const OpenedDataset& d, int index) {
  if (d.utf8Path.empty()) return {};
  data::DatasetPtr h = data::OpenRaster(d.utf8Path);
  if (!h) return {};
  GDALDatasetH ds = h.get();
  if (GDALGetRasterXSize(ds) != d.columns || GDALGetRasterYSize(ds) != d.rows || GDALGetRasterCount(ds) != d.bands)
    return {};
  GDALRasterBandH mine = GDALGetRasterBand(ds, index + 1), theirs = d.Band(index);
  if (!mine || GDALGetRasterDataType(mine) != GDALGetRasterDataType(theirs)) return {};
  int ax = 0, ay = 0, bx = 0, by = 0;
  GDALGetBlockSize(mine, &ax, &ay);
  GDALGetBlockSize(theirs, &bx, &by);
  if (ax != bx || ay != by) return {};
  return h;
}

// Reads every cell of the window, handing the cells to take(state, cells,
// n) with the state of the thread that read them; `states` receives one
// state per thread that ran, each starting as `start`. Threads take whole
// blocks in turn; the calling thread is one of them and alone reports
// progress. E_FAIL when GDAL cannot read; E_ABORT when the sink stops it.
template <class T, class State, class Take>
[[nodiscard]] HRESULT ReadCells(const Cells& cells, GDALDataType type, const State& start, std::vector<State>* states,
                                Take take) {
  GDALRasterBandH band = cells.raster.dataset->Band(cells.index);
  const Window& w = cells.window;
  if (!band || w.width < 1 || w.height < 1) return E_FAIL;
  int blockX = 0, blockY = 0;
  GDALGetBlockSize(band, &blockX, &blockY);
  const std::size_t cellBytes =
      std::max<std::size_t>(sizeof(T), static_cast<std::size_t>(GDALGetDataTypeSizeBytes(GDALGetRasterDataType(band))));
  states->assign(1, start);
  if (blockX < 1 || blockY < 1 ||
      static_cast<std::size_t>(blockX) * static_cast<std::size_t>(blockY) > kMaxBlockBytes / cellBytes)
    return ReadWindowStrips<T>(band, type, w, cells.progress,
                               [&](const T* v, std::size_t n) { take((*states)[0], v, n); });

  const int firstColumn = w.x / blockX, lastColumn = (w.x + w.width - 1) / blockX;
  const int firstRow = w.y / blockY, lastRow = (w.y + w.height - 1) / blockY;
  const std::int64_t across = lastColumn - firstColumn + 1;
  const std::int64_t total = across * (lastRow - firstRow + 1);
  const int rows = GDALGetRasterBandYSize(band);
  int threads = cells.threads > 0 ? cells.threads : AvailableProcessors();
  threads = static_cast<int>(std::clamp<std::int64_t>(threads, 1, std::min<std::int64_t>(total, 256)));
  states->assign(static_cast<std::size_t>(threads), start);

  std::atomic<std::int64_t> next{0}, done{0};
  std::atomic<bool> stop{false};
  std::atomic<HRESULT> failure{S_OK};
  auto fail = [&](HRESULT hr) {
    HRESULT expected = S_OK;
    failure.compare_exchange_strong(expected, hr);
    stop.store(true, std::memory_order_relaxed);
  };
  auto work = [&](int t, GDALRasterBandH mine) {
    try {
      BlockReader<T> reader(mine, type, blockX, blockY);
      State& state = (*states)[static_cast<std::size_t>(t)];
      while (!stop.load(std::memory_order_relaxed)) {
        const std::int64_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= total) break;
        const int column = firstColumn + static_cast<int>(i % across), row = firstRow + static_cast<int>(i / across);
        if (!reader.Read(column, row, w, [&](const T* v, std::size_t n) { take(state, v, n); })) {
          fail(E_FAIL);
          break;
        }
        const std::int64_t finished = done.fetch_add(1, std::memory_order_relaxed) + 1;
        if (t == 0 && !cells.progress.Step(finished * rows / total)) fail(E_ABORT);
      }
    } catch (const std::bad_alloc&) {
      fail(E_OUTOFMEMORY);
    } catch (...) {
      fail(E_FAIL);
    }
  };

  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(threads - 1));
  for (int t = 1; t < threads; ++t) {
    try {
      workers.emplace_back([&, t] {
        // A thread that cannot open the file again leaves its share to
        // the others.
        data::DatasetPtr own;
        try {
          own = OpenAgain(*cells.raster.dataset, cells.index);
        } catch (...) {
          return;
        }
        if (own) work(t, GDALGetRasterBand(own.get(), cells.index + 1));
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: fewer do the work
    }
  }
  work(0, band);
  for (std::thread& worker : workers) worker.join();
  // Progress is told on the calling thread alone, as it finishes blocks;
  // when the others took the last blocks, the count's end is told here.
  if (failure.load() == S_OK && !cells.progress.Step(rows)) return E_ABORT;
  return failure.load();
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
[[nodiscard]] HRESULT CountSmall(const Cells& cells, GDALDataType type, std::optional<double> noData,
                                 IValueCountList* list, std::int64_t* noDataCells, bool signedBytes) {
  constexpr std::size_t kValues = std::size_t(1) << (8 * sizeof(T));
  // Counted by bit pattern, so that a signed value indexes as unsigned.
  using Bits = std::make_unsigned_t<T>;
  std::vector<std::vector<std::uint64_t>> perThread;
  HRESULT hr = ReadCells<T>(cells, type, std::vector<std::uint64_t>(kValues, 0), &perThread,
                            [](std::vector<std::uint64_t>& counts, const T* v, std::size_t n) {
                              std::uint64_t* c = counts.data();
                              for (std::size_t i = 0; i < n; ++i) ++c[static_cast<Bits>(v[i])];
                            });
  if (FAILED(hr)) return hr;
  std::vector<std::uint64_t>& counts = perThread[0];
  for (std::size_t t = 1; t < perThread.size(); ++t)
    for (std::size_t i = 0; i < kValues; ++i) counts[i] += perThread[t][i];
  const std::uint64_t* c = counts.data();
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
  // `maxSpan`: the widest dense window this counter may hold.
  explicit WideCounter(std::int64_t maxSpan = kMaxDenseSpan) : maxSpan_(maxSpan) {}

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
  // hi - lo without overflow (64-bit values may lie further apart than an
  // int64 holds).
  static std::uint64_t Distance(std::int64_t lo, std::int64_t hi) {
    return static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  }
  bool Cover(std::int64_t lo, std::int64_t hi) {
    const auto maxSpan = static_cast<std::uint64_t>(maxSpan_);
    if (dense_.empty()) {
      if (Distance(lo, hi) >= maxSpan) return false;
      base_ = lo;
      dense_.assign(static_cast<std::size_t>(Distance(lo, hi) + 1), 0);
      return true;
    }
    const std::uint64_t size = dense_.size();
    const std::int64_t top = base_ + static_cast<std::int64_t>(size - 1);
    const std::int64_t newLo = std::min(lo, base_), newHi = std::max(hi, top);
    if (Distance(newLo, newHi) >= maxSpan) return false;
    std::uint64_t below = Distance(newLo, base_), above = Distance(top, newHi);
    if (below == 0 && above == 0) return true;
    // The window grows by at least its own size on the side that grows
    // (within the widest window and the type's range), so that values
    // creeping outwards strip by strip cost linear copying, not quadratic.
    if (below > 0) below = std::min(std::max(below, size), Distance(std::numeric_limits<std::int64_t>::min(), base_));
    if (above > 0) above = std::min(std::max(above, size), Distance(top, std::numeric_limits<std::int64_t>::max()));
    if (size + below + above > maxSpan) {
      below = Distance(newLo, base_);
      above = Distance(top, newHi);
    }
    std::vector<std::uint64_t> grown(static_cast<std::size_t>(size + below + above), 0);
    std::copy(dense_.begin(), dense_.end(), grown.begin() + static_cast<std::ptrdiff_t>(below));
    dense_ = std::move(grown);
    base_ = static_cast<std::int64_t>(static_cast<std::uint64_t>(base_) - below);
    return true;
  }
  void ToSparse() {
    tooWide_ = true;
    for (std::size_t i = 0; i < dense_.size(); ++i)
      if (dense_[i]) sparse_[base_ + static_cast<std::int64_t>(i)] = dense_[i];
    dense_.clear();
    dense_.shrink_to_fit();
  }

  std::int64_t maxSpan_;
  std::int64_t base_ = 0;
  std::vector<std::uint64_t> dense_;
  std::unordered_map<std::int64_t, std::uint64_t> sparse_;
  bool tooWide_ = false;
};

template <class T>
[[nodiscard]] HRESULT CountWide(const Cells& cells, GDALDataType type, std::optional<double> noData,
                                IValueCountList* list, std::int64_t* noDataCells) {
  // The dense windows of all threads together stay within one counter's.
  const int threads = cells.threads > 0 ? cells.threads : AvailableProcessors();
  const std::int64_t span = std::max<std::int64_t>(kMaxDenseSpan / std::max(threads, 1), std::int64_t(1) << 16);
  std::vector<WideCounter<T>> perThread;
  HRESULT hr = ReadCells<T>(cells, type, WideCounter<T>(span), &perThread,
                            [](WideCounter<T>& counter, const T* v, std::size_t n) { counter.Add(v, n); });
  if (FAILED(hr)) return hr;
  // Each thread's entries ascend; equal values of several threads add up.
  std::vector<std::pair<std::int64_t, std::uint64_t>> entries = perThread[0].Entries();
  if (perThread.size() > 1) {
    for (std::size_t t = 1; t < perThread.size(); ++t) {
      auto more = perThread[t].Entries();
      entries.insert(entries.end(), more.begin(), more.end());
    }
    std::sort(entries.begin(), entries.end());
    std::size_t out = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (out > 0 && entries[out - 1].first == entries[i].first)
        entries[out - 1].second += entries[i].second;
      else
        entries[out++] = entries[i];
    }
    entries.resize(out);
  }
  const std::optional<T> nd = WholeNoData<T>(noData);
  for (const auto& [value, count] : entries) {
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

[[nodiscard]] HRESULT CountBandValues(const RasterState& raster, int index, const CellCountSettings& settings,
                                      IValueCountList** out, std::int64_t* noDataCells) {
  GDALRasterBandH band = raster.dataset->Band(index);
  if (!band) return E_INVALIDARG;
  const LONG pixel = PixelTypeOf(band);
  if (!IsIntegerPixelType(pixel)) return E_INVALIDARG;
  ComPtr<IValueCountList> list;
  HRESULT hr = NewValueCountList(list.Put());
  if (FAILED(hr)) return hr;
  const std::optional<double> noData = raster.NoData(index);
  Progress progress(GDALGetRasterBandYSize(band));
  const Cells cells{raster, index, WindowOf(band, settings), settings.threads, progress};
  std::int64_t nd = 0;
  switch (GDALGetRasterDataType(band)) {
    case GDT_Byte:
      hr = CountSmall<std::uint8_t>(cells, GDT_Byte, noData, list.Get(), &nd, SignedBytes(band));
      break;
    case GDT_UInt16:
      hr = CountSmall<std::uint16_t>(cells, GDT_UInt16, noData, list.Get(), &nd, false);
      break;
    case GDT_Int16:
      hr = CountSmall<std::int16_t>(cells, GDT_Int16, noData, list.Get(), &nd, false);
      break;
    case GDT_UInt32:
      hr = CountWide<std::uint32_t>(cells, GDT_UInt32, noData, list.Get(), &nd);
      break;
    case GDT_Int32:
      hr = CountWide<std::int32_t>(cells, GDT_Int32, noData, list.Get(), &nd);
      break;
    case GDT_Int64:
      hr = CountWide<std::int64_t>(cells, GDT_Int64, noData, list.Get(), &nd);
      break;
    case GDT_UInt64:
      // Read as 64-bit signed: GDAL clamps the values above that range.
      hr = CountWide<std::int64_t>(cells, GDT_Int64, noData, list.Get(), &nd);
      break;
    default:
      return E_INVALIDARG;
  }
  if (FAILED(hr)) return hr;
  *noDataCells = nd;
  *out = list.Detach();
  return S_OK;
}

[[nodiscard]] HRESULT CountBandBins(const RasterState& raster, int index, const CellCountSettings& settings,
                                    LONG binCount, IRasterHistogram** out, std::int64_t* noDataCells) {
  if (binCount < 1 || binCount > kRasterMaxBins) return E_INVALIDARG;
  GDALRasterBandH band = raster.dataset->Band(index);
  if (!band) return E_INVALIDARG;
  const std::optional<double> noData = raster.NoData(index);
  const bool signedBytes = SignedBytes(band);
  const bool isReal = !IsIntegerPixelType(PixelTypeOf(band));
  Progress progress(GDALGetRasterBandYSize(band), 2);
  const Cells cells{raster, index, WindowOf(band, settings), settings.threads, progress};
  // Every cell as a double: reals in their own type, widened here; whole
  // numbers read as doubles, signed bytes taken as signed.
  auto read = [&](const Cells& c, const auto& start, auto* states, auto&& take) -> HRESULT {
    using State = std::decay_t<decltype(start)>;
    if (isReal && GDALGetRasterDataType(band) == GDT_Float32)
      return ReadCells<float>(c, GDT_Float32, start, states, [&](State& s, const float* v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) take(s, static_cast<double>(v[i]));
      });
    return ReadCells<double>(c, GDT_Float64, start, states, [&](State& s, const double* v, std::size_t n) {
      if (isReal)
        for (std::size_t i = 0; i < n; ++i) take(s, v[i]);
      else
        for (std::size_t i = 0; i < n; ++i) take(s, CellValue(v[i], signedBytes));
    });
  };
  // First the range of the cells, then the cells into bins of it.
  struct Range {
    bool any = false;
    double lo = 0;
    double hi = 0;
    std::int64_t noData = 0;
  };
  std::vector<Range> ranges;
  HRESULT hr = read(cells, Range(), &ranges, [&](Range& r, double v) {
    if (std::isnan(v) || (noData && v == *noData)) {
      ++r.noData;
      return;
    }
    r.lo = r.any ? std::min(r.lo, v) : v;
    r.hi = r.any ? std::max(r.hi, v) : v;
    r.any = true;
  });
  if (FAILED(hr)) return hr;
  bool any = false;
  double lo = 0, hi = 0;
  std::int64_t nd = 0;
  for (const Range& r : ranges) {
    nd += r.noData;
    if (!r.any) continue;
    lo = any ? std::min(lo, r.lo) : r.lo;
    hi = any ? std::max(hi, r.hi) : r.hi;
    any = true;
  }
  if (!any || !std::isfinite(lo) || !std::isfinite(hi)) return E_FAIL;
  progress.NextPass(GDALGetRasterBandYSize(band));
  const int bins = lo == hi ? 1 : static_cast<int>(binCount);
  const double scale = hi > lo ? bins / (hi - lo) : 0;
  // Every thread counts into bins of its own: as many threads as keep all
  // of them within 64 MiB.
  const int asked = settings.threads > 0 ? settings.threads : AvailableProcessors();
  const auto binBytes = static_cast<std::size_t>(bins) * sizeof(std::uint64_t);
  const Cells binCells{raster, index, cells.window,
                       static_cast<int>(std::clamp<std::size_t>((std::size_t(64) << 20) / binBytes, 1,
                                                                static_cast<std::size_t>(std::max(asked, 1)))),
                       progress};
  std::vector<std::vector<std::uint64_t>> perThread;
  hr = read(binCells, std::vector<std::uint64_t>(static_cast<std::size_t>(bins), 0), &perThread,
            [&](std::vector<std::uint64_t>& counts, double v) {
              if (!(v >= lo && v <= hi)) return;  // NaN, NoData outside the range
              if (noData && v == *noData) return;
              const int bin = std::min(static_cast<int>((v - lo) * scale), bins - 1);
              ++counts[static_cast<std::size_t>(bin)];
            });
  if (FAILED(hr)) return hr;
  std::vector<std::uint64_t>& counts = perThread[0];
  for (std::size_t t = 1; t < perThread.size(); ++t)
    for (std::size_t i = 0; i < counts.size(); ++i) counts[i] += perThread[t][i];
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
  // Whole numbers as doubles, reals in their own type.
  HRESULT hr = ReadAsDoubles(band, progress, take);
  if (FAILED(hr)) return hr;
  if (n == 0) return E_FAIL;
  return NewStatistics(raster, index, lo, hi, mean, std::sqrt(std::max(m2 / static_cast<double>(n), 0.0)), out);
}

}  // namespace ka::host::raster
