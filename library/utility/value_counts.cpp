// The value-count list of a raster and the sampling plan behind it. The
// sources are consulted in a fixed order: the pixel type, the attribute
// table, the band's stored list, then the band's histogram between its
// statistics' minimum and maximum (stored, from the caller's histogram
// source, or computed on a sample), converted bin by bin.
#include <cmath>
#include <limits>

#include "library/utility/util.h"

namespace ka::utility {

namespace {

constexpr double kSamplingLimitReal = 4000.0;
constexpr char16_t kCountField[] = u"COUNT";

struct Plan {
  LONG rows = 0;
  LONG columns = 0;
  LONG columnFactor = 1;
  LONG rowFactor = 1;
  double cellWidth = 0;
  double cellHeight = 0;
  bool sampled = false;
};

// One side of the plan: count, factor and cell size along it. A side whose
// cells are more than the limit even after the whole factor is still
// sampled (it is then cut to the limit), so it counts as sampled too.
void PlanSide(double length, LONG* cells, LONG* factor, double* cellSize, bool* sampled) {
  if (*cells <= kSamplingLimit) return;
  *cellSize = length / kSamplingLimitReal + 0.5;
  LONG f = static_cast<LONG>(*cells / kSamplingLimitReal);
  if (f < 1) f = 1;
  LONG reduced = *cells / f;
  if (reduced > kSamplingLimit) *sampled = true;
  *cells = std::min(reduced, kSamplingLimit);
  *factor = f;
}

[[nodiscard]] HRESULT MakePlan(IUnknown* raster, IEnvelope* extent, Plan* plan) {
  auto properties = QueryAs<IRasterProperties>(raster);
  auto cellSize = QueryAs<IRasterCellSize>(raster);
  if (!properties || !cellSize) return E_INVALIDARG;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  HRESULT hr = extent->get_XMin(&xmin);
  if (SUCCEEDED(hr)) hr = extent->get_YMin(&ymin);
  if (SUCCEEDED(hr)) hr = extent->get_XMax(&xmax);
  if (SUCCEEDED(hr)) hr = extent->get_YMax(&ymax);
  if (SUCCEEDED(hr)) hr = properties->get_RowCount(&plan->rows);
  if (SUCCEEDED(hr)) hr = properties->get_ColumnCount(&plan->columns);
  if (SUCCEEDED(hr)) hr = cellSize->get_CellSize(&plan->cellWidth, &plan->cellHeight);
  if (FAILED(hr)) return hr;
  PlanSide(ymax - ymin, &plan->rows, &plan->rowFactor, &plan->cellHeight, &plan->sampled);
  PlanSide(xmax - xmin, &plan->columns, &plan->columnFactor, &plan->cellWidth, &plan->sampled);
  if (plan->rowFactor > 1 || plan->columnFactor > 1) plan->sampled = true;
  return S_OK;
}

// Counts of a histogram as entries from min to max; see the class comment.
[[nodiscard]] HRESULT ConvertHistogram(IRasterHistogram* histogram, double min, double max, IValueCountList* list) {
  Variant counts;
  HRESULT hr = histogram->get_Counts(&counts);
  if (FAILED(hr) || counts.vt != (VT_ARRAY | VT_R8) || !counts.parray) return E_FAIL;
  std::int32_t lower = 0, upper = -1;
  if (SafeArrayGetDim(counts.parray) != 1 || FAILED(SafeArrayGetLBound(counts.parray, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(counts.parray, 1, &upper)))
    return E_FAIL;
  const std::int64_t n = std::int64_t(upper) - lower + 1;
  if (n < 1) return E_FAIL;
  LONG first = 0, last = static_cast<LONG>(n - 1), bin = -1;
  if (histogram->GetBinOf(min, &bin) == S_OK) first = bin;
  if (histogram->GetBinOf(max, &bin) == S_OK) last = bin;
  // Bins named by the histogram must be bins it has.
  if (first < 0 || last < 0 || first >= n || last >= n) return E_FAIL;
  // When min and max share a bin only that bin is used, and it takes max:
  // the step never matters then, so it is not divided out.
  const double step = last != first ? (max - min) / (last - first) : 0.0;
  void* data = nullptr;
  hr = SafeArrayAccessData(counts.parray, &data);
  if (FAILED(hr)) return E_FAIL;
  const double* cells = static_cast<const double*>(data);
  double value = min;
  for (LONG i = first; i <= last && SUCCEEDED(hr); ++i) {
    if (i == last) value = max;
    const double c = cells[i];
    if (c > 0) {
      const double whole = std::trunc(std::min(c, 9.2e18));
      hr = list->AddReal(value, static_cast<std::int64_t>(whole));
    }
    value += step;
  }
  SafeArrayUnaccessData(counts.parray);
  return hr;
}

// The histogram the caller's source computes at the sampled cell size;
// none when any step fails (the operation then computes its own).
ComPtr<IRasterHistogram> SourceHistogram(IUnknown* source, IRaster* work, IEnvelope* extent, bool* sampled) {
  Plan plan;
  if (FAILED(MakePlan(work, extent, &plan))) return nullptr;
  *sampled = plan.sampled;
  auto settings = QueryAs<IRasterHistogramSource>(source);
  auto provider = QueryAs<IRasterHistogramProvider>(source);
  if (!settings || !provider) return nullptr;
  LONG resampling = 0, bins = 0;
  if (FAILED(settings->get_Resampling(&resampling)) || FAILED(settings->get_BinCount(&bins))) return nullptr;
  auto point = skel::MakeHostObject<IPoint>(CLSID_Point);
  if (!point || FAILED(point->PutCoords(plan.cellWidth, plan.cellHeight))) return nullptr;
  ComPtr<IRasterHistogramMaker> maker;
  if (FAILED(provider->GetHistogramMaker(maker.Put())) || !maker) return nullptr;
  ComPtr<IArray> collection;
  if (FAILED(maker->ComputeHistograms(extent, resampling, point.Get(), bins, collection.Put())) || !collection)
    return nullptr;
  ComPtr<IUnknown> first;
  if (FAILED(collection->get_Element(0, first.Put()))) return nullptr;
  return QueryAs<IRasterHistogram>(first.Get());
}

// The histogram computed here: the raster object set to the sampled size,
// the statistics set to the sampling factors, counted by the host.
[[nodiscard]] HRESULT ComputedHistogram(IRaster* work, IEnvelope* extent, IRasterBand* band,
                                        IRasterStatistics* statistics, double min, double max, bool* sampled,
                                        ComPtr<IRasterHistogram>* out) {
  Plan plan;
  HRESULT hr = MakePlan(work, extent, &plan);
  if (FAILED(hr)) return hr;
  *sampled = plan.sampled;
  auto properties = QueryAs<IRasterProperties>(work);
  auto cellSize = QueryAs<IRasterCellSize>(work);
  hr = properties->put_RowCount(plan.rows);
  if (SUCCEEDED(hr)) hr = properties->put_ColumnCount(plan.columns);
  if (SUCCEEDED(hr)) hr = cellSize->put_CellSize(plan.cellWidth, plan.cellHeight);
  if (SUCCEEDED(hr)) hr = statistics->put_SkipFactorX(plan.columnFactor);
  if (SUCCEEDED(hr)) hr = statistics->put_SkipFactorY(plan.rowFactor);
  Variant none;
  if (SUCCEEDED(hr)) hr = statistics->put_IgnoredValues(&none);
  if (SUCCEEDED(hr)) hr = band->put_NoDataValue(&none);
  if (FAILED(hr)) return hr;
  auto holder = skel::MakeHostObject<IRasterHistogramHolder>(CLSID_RasterHistogramHolder);
  auto computer = skel::MakeHostObject<IRasterHistogramComputer>(CLSID_RasterHistogramComputer);
  if (!holder || !computer) return E_FAIL;
  hr = holder->SetRange(min, max);
  if (SUCCEEDED(hr)) hr = computer->ComputeFromRaster(work, holder.Get());
  if (FAILED(hr)) return hr;
  holder->GetHistogram(out->Put());
  return *out ? S_OK : E_FAIL;
}

[[nodiscard]] HRESULT ValueCounts(IUnknown* raster, IUnknown* source, BSTR valueField, bool* sampled,
                                  IUnknown** tableOut, IValueCountList** listOut) {
  // The first band.
  auto bands = QueryAs<IRasterBandCollection>(raster);
  if (!bands) return E_FAIL;
  LONG bandCount = 0;
  ComPtr<IRasterBand> band;
  if (FAILED(bands->get_BandCount(&bandCount)) || bandCount < 1 || FAILED(bands->GetBand(0, band.Put())) || !band)
    return E_FAIL;

  ComPtr<IValueCountList> list;
  HRESULT hr = CreateAndRun(CLSID_ValueCountList, &list);
  if (FAILED(hr)) return hr;

  // A 1-bit raster holds 0 and 1 and nothing else.
  LONG pixelType = RasterPixelUnknown;
  if (auto properties = QueryAs<IRasterProperties>(raster);
      properties && SUCCEEDED(properties->get_PixelType(&pixelType)) && pixelType == RasterPixel1Bit) {
    hr = list->AddInteger(0, 1);
    if (SUCCEEDED(hr)) hr = list->AddInteger(1, 1);
    if (FAILED(hr)) return hr;
    *listOut = list.Detach();
    return S_OK;
  }

  // The attribute table: the raster's own, else the first band's.
  ComPtr<IRasterTable> table;
  if (auto own = QueryAs<IRasterTableSource>(raster)) own->GetAttributeTable(table.Put());
  if (!table)
    if (auto ofBand = band.As<IRasterTableSource>()) ofBand->GetAttributeTable(table.Put());
  if (table) {
    LONG valueIndex = -1, countIndex = -1, rows = 0;
    table->FindField(valueField, &valueIndex);
    table->FindField(Bstr(kCountField).Get(), &countIndex);
    table->get_RowCount(&rows);
    auto filler = skel::MakeHostObject<IValueCountListFiller>(CLSID_ValueCountListFiller);
    if (filler) filler->put_RowCount(rows);
    if (valueIndex >= 0 && countIndex >= 0) {
      hr = list->Clear();
      ComPtr<IRasterCursor> cursor;
      if (SUCCEEDED(hr)) hr = table->OpenCursor(cursor.Put());
      if (SUCCEEDED(hr))
        hr = filler && cursor ? filler->Fill(cursor.Get(), valueIndex, countIndex, list.Get()) : E_FAIL;
      if (FAILED(hr)) return E_FAIL;
      hr = table->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(tableOut));
      if (FAILED(hr)) return hr;
      *listOut = list.Detach();
      return S_OK;
    }
  }

  // The band's stored list, when it is still current.
  bool fromStore = false;
  if (auto stored = band.As<IRasterStoredValueCounts>()) {
    ComPtr<IValueCountList> kept;
    if (FAILED(stored->GetValueCounts(kept.Put()))) return E_FAIL;
    if (kept) {
      list = kept;
      fromStore = true;
      VARIANT_BOOL current = VARIANT_FALSE;
      if (SUCCEEDED(stored->get_ValueCountsCurrent(&current)) && current) {
        *listOut = list.Detach();
        return S_OK;
      }
    }
  }

  // The raster object the histogram may be computed on, and its extent.
  ComPtr<IRasterDataset> dataset = QueryAs<IRasterDataset>(raster);
  if (!dataset)
    if (auto r = QueryAs<IRaster>(raster)) r->get_RasterDataset(dataset.Put());
  ComPtr<IRaster> work;
  ComPtr<IEnvelope> extent;
  HRESULT workStatus = E_FAIL;
  if (dataset) {
    workStatus = dataset->CreateRaster(work.Put());
    if (SUCCEEDED(workStatus)) {
      auto geo = dataset.As<IGeoDataset>();
      workStatus = geo ? geo->get_Extent(extent.Put()) : E_FAIL;
    }
  }

  // Statistics: without them there is no range to count over.
  VARIANT_BOOL hasStatistics = VARIANT_FALSE;
  ComPtr<IRasterStatistics> statistics;
  if (SUCCEEDED(band->get_HasStatistics(&hasStatistics)) && hasStatistics) {
    hr = band->GetStatistics(statistics.Put());
    if (FAILED(hr)) return hr;
  }
  if (!hasStatistics || !statistics) return KA_E_NO_STATISTICS;
  double min = 0, max = 0;
  hr = statistics->get_Minimum(&min);
  if (SUCCEEDED(hr)) hr = statistics->get_Maximum(&max);
  if (FAILED(hr)) return hr;

  // The histogram.
  ComPtr<IRasterHistogram> histogram;
  VARIANT_BOOL hasStored = VARIANT_FALSE;
  if (SUCCEEDED(band->get_HasStoredHistogram(&hasStored)) && hasStored) {
    hr = band->GetStoredHistogram(histogram.Put());
    if (FAILED(hr)) return hr;
  } else if (source && band.As<IRasterBandHistogram>() && work && extent) {
    histogram = SourceHistogram(source, work.Get(), extent.Get(), sampled);
  }
  if (!histogram) {
    if (!work || !extent) return FAILED(workStatus) ? workStatus : E_FAIL;
    hr = ComputedHistogram(work.Get(), extent.Get(), band.Get(), statistics.Get(), min, max, sampled, &histogram);
    if (FAILED(hr)) return hr;
  }

  // A stored list that is not current is refilled, not appended to.
  if (fromStore) {
    hr = list->Clear();
    if (FAILED(hr)) return hr;
  }
  hr = ConvertHistogram(histogram.Get(), min, max, list.Get());
  if (FAILED(hr)) return hr;
  *listOut = list.Detach();
  return S_OK;
}

}  // namespace

HRESULT GPKaUtil::SamplingPlan(IUnknown* raster, IEnvelope* extent, LONG* rows, LONG* columns, LONG* columnFactor,
                               LONG* rowFactor, double* cellWidth, double* cellHeight, VARIANT_BOOL* sampled) {
  if (!rows || !columns || !columnFactor || !rowFactor || !cellWidth || !cellHeight || !sampled) return E_POINTER;
  if (!raster || !extent) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    Plan plan;
    HRESULT hr = MakePlan(raster, extent, &plan);
    if (FAILED(hr)) return hr;
    *rows = plan.rows;
    *columns = plan.columns;
    *columnFactor = plan.columnFactor;
    *rowFactor = plan.rowFactor;
    *cellWidth = plan.cellWidth;
    *cellHeight = plan.cellHeight;
    *sampled = plan.sampled ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT GPKaUtil::ValueCountList(IUnknown* raster, IUnknown* source, BSTR valueField, VARIANT_BOOL* resampled,
                                 IUnknown** table, IValueCountList** list) {
  if (!list || !table || !resampled) return E_POINTER;
  *list = nullptr;
  *table = nullptr;
  *resampled = VARIANT_FALSE;
  if (!raster) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    bool sampled = false;
    IUnknown* tableOut = nullptr;
    IValueCountList* listOut = nullptr;
    HRESULT hr = ValueCounts(raster, source, valueField, &sampled, &tableOut, &listOut);
    if (FAILED(hr)) return hr;
    *table = tableOut;
    *list = listOut;
    *resampled = sampled ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  });
}

}  // namespace ka::utility
