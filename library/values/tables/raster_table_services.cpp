/*
 * Answers geographic questions about a list of raster values: which datasets they stand for, and
 * their common spatial reference, extent, cell size and first path. The Table functions first turn
 * the values into a host array with CollectGeoDatasets, then pass that array to the matching
 * Combined function; the first path skips the array and resolves one value directly. Nothing is
 * kept between calls, so each answer reflects the values as they resolve at that moment. Output
 * arguments are emptied before any work, and a dataset that cannot contribute is mostly passed
 * over rather than failing the whole answer.
 */
#include "library/values/tables/raster_table_services.h"

#include "framework/host_layers.h"

namespace ka::values::tables {

namespace {

ComPtr<IGPUtilities> Utilities() { return skel::MakeHostObject<IGPUtilities>(CLSID_GPUtilities); }

// The datasets of a host array, in order (elements that are none skipped).
[[nodiscard]] HRESULT DatasetsOf(IArray* array, std::vector<ComPtr<IUnknown>>* out) {
  out->clear();
  if (!array) return S_OK;
  LONG count = 0;
  HRESULT hr = array->get_Count(&count);
  if (FAILED(hr)) return hr;
  // A negative count would turn into a huge size when cast, so it reserves nothing; the loop below
  // then does not run either.
  out->reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> element;
    hr = array->get_Element(i, element.Put());
    if (FAILED(hr)) return hr;
    if (element) out->push_back(element);
  }
  return S_OK;
}

// Tries the data element interface first and the opened dataset interface only when the first is
// absent. A failed query gives null, the same as having no reference, so callers need one test
// only.
ComPtr<ISpatialReference> SpatialReferenceOf(IUnknown* dataset) {
  ComPtr<ISpatialReference> sr;
  if (auto geo = QueryAs<IDEGeoDataset>(dataset)) {
    if (FAILED(geo->get_SpatialReference(sr.Put()))) sr.Reset();
  } else if (auto opened = QueryAs<IGeoDataset>(dataset)) {
    if (FAILED(opened->get_SpatialReference(sr.Put()))) sr.Reset();
  }
  return sr;
}

// A dataset counts as a raster when it is a raster data element itself or a layer whose data
// element is one. CombinedSpatialReference uses this to limit the costly second reading to
// rasters.
bool IsRaster(IUnknown* dataset) {
  if (QueryAs<IDERasterDataset>(dataset)) return true;
  ComPtr<IDataElement> element;
  if (auto layer = QueryAs<IGPLayerAccess>(dataset); layer && SUCCEEDED(layer->get_DataElement(element.Put())))
    return element.As<IDERasterDataset>() != nullptr;
  return false;
}

bool IsKnown(ISpatialReference* sr) { return sr && !QueryAs<IUnknownCoordinateSystem>(sr); }

}  // namespace

[[nodiscard]] HRESULT GeoDatasetOf(IGPValue* value, ComPtr<IUnknown>* dataset) {
  dataset->Reset();
  if (!value) return S_FALSE;
  ComPtr<IGPUtilities> utilities = Utilities();
  if (!utilities) return E_FAIL;
  ComPtr<IDataElement> element;
  // A value that cannot be decoded is S_FALSE, not an error, so one unresolved raster does not
  // stop CollectGeoDatasets from gathering the rest.
  if (FAILED(utilities->DecodeDataElement(value, element.Put())) || !element) return S_FALSE;
  auto geo = element.As<IDEGeoDataset>();
  if (!geo) return S_FALSE;
  *dataset = geo.As<IUnknown>();
  return S_OK;
}

[[nodiscard]] HRESULT CollectGeoDatasets(std::span<IGPValue* const> values, IArray** datasets) {
  if (!datasets) return E_POINTER;
  *datasets = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IArray> array = skel::MakeHostObject<IArray>(CLSID_Array);
    if (!array) return E_FAIL;
    for (IGPValue* value : values) {
      ComPtr<IUnknown> dataset;
      HRESULT hr = GeoDatasetOf(value, &dataset);
      if (FAILED(hr)) return hr;
      // S_FALSE passes the FAILED test above, so the null dataset is what marks a value to leave
      // out. The array can therefore be shorter than the values, and its indexes do not match
      // record numbers.
      if (!dataset) continue;
      hr = array->Add(dataset.Get());
      if (FAILED(hr)) return hr;
    }
    *datasets = array.Detach();
    return S_OK;
  });
}

[[nodiscard]] HRESULT CombinedSpatialReference(IArray* datasets, ISpatialReference** sr) {
  if (!sr) return E_POINTER;
  *sr = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    std::vector<ComPtr<IUnknown>> list;
    HRESULT hr = DatasetsOf(datasets, &list);
    if (FAILED(hr)) return hr;
    ComPtr<IGPDatasetServices> services;
    ComPtr<IGPDescribeOptions> options;
    bool made = false;  // services and options, made once for the first raster that needs them
    for (const auto& dataset : list) {
      ComPtr<ISpatialReference> found = SpatialReferenceOf(dataset.Get());
      if (!found && IsRaster(dataset.Get())) {
        // A raster read while its file was away knows only its path: read
        // it again, then ask once more.
        if (!made) {
          // Set before the objects are made, so a failed creation is not tried again for every
          // further raster in the list.
          made = true;
          services = skel::MakeHostObject<IGPDatasetServices>(CLSID_GPDatasetServices);
          options = skel::MakeHostObject<IGPDescribeOptions>(CLSID_GPDescribeOptions);
          // Without the full properties flag the second reading is not attempted at all, so the
          // options are dropped and the check below skips it.
          if (options && FAILED(options->put_RetrieveFullProperties(VARIANT_TRUE))) options.Reset();
        }
        if (services && options) {
          // The result is not checked: whether it helped shows in the dataset itself, which is
          // asked again on the next line. If it still has no reference, the loop goes on to the
          // next dataset.
          services->CompleteDescription(dataset.Get(), options.Get());
          found = SpatialReferenceOf(dataset.Get());
        }
      }
      // The first known reference ends the search, so the order of the records decides. With an
      // unknown system first, then A, then B, the answer is A and B is not looked at.
      if (IsKnown(found.Get())) return found.CopyTo(sr);
    }
    return S_OK;
  });
}

[[nodiscard]] HRESULT CombinedExtent(IArray* datasets, LONG extentMode, ISpatialReference* target, IEnvelope** extent) {
  if (!extent) return E_POINTER;
  *extent = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    std::vector<ComPtr<IUnknown>> list;
    HRESULT hr = DatasetsOf(datasets, &list);
    if (FAILED(hr)) return hr;
    if (list.empty()) return S_OK;
    ComPtr<IGPMessageBuilder> builder = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
    if (!builder) return E_FAIL;
    ComPtr<IEnvelope> running;
    for (const auto& dataset : list) {
      ComPtr<IUnknown> answer;
      hr = builder->DatasetExtent(dataset.Get(), answer.Put());
      if (FAILED(hr)) return hr;
      auto envelope = answer.As<IEnvelope>();
      // An extent that is not valid is left out here, before it can become the running extent or
      // take part in a union or intersection.
      if (!GEOUTIL_IsValidExtent(envelope.Get())) continue;
      if (target) {
        ComPtr<ISpatialReference> own = SpatialReferenceOf(dataset.Get());
        if (!GEOUTIL_IsSpatialRefCompatiable(own.Get(), target)) {
          // Project changes the envelope it is called on, so a copy is projected and the envelope
          // the builder returned keeps its coordinates.
          ComPtr<IClone> copy;
          auto cloneable = envelope.As<IClone>();
          if (!cloneable || FAILED(cloneable->Clone(copy.Put())) || !copy) continue;
          auto projected = copy.As<IEnvelope>();
          if (!projected || FAILED(projected->Project(target))) continue;
          envelope = projected;
        }
      }
      // Union and Intersect change the running envelope in place, so it starts as a copy of the
      // first usable extent. There is nothing to combine it with yet, hence the continue.
      if (!running) {
        ComPtr<IClone> copy;
        auto cloneable = envelope.As<IClone>();
        if (!cloneable || FAILED(cloneable->Clone(copy.Put())) || !copy) return E_FAIL;
        running = copy.As<IEnvelope>();
        if (!running) return E_FAIL;
        continue;
      }
      // For x ranges 0 to 10 and 5 to 20, a union gives 0 to 20 and an intersection gives 5 to 10.
      hr = extentMode == GPKaRasterTableMaxOf ? running->Union(envelope.Get()) : running->Intersect(envelope.Get());
      if (FAILED(hr)) return hr;
    }
    // When the combined result is not a valid extent, the answer stays null with S_OK, so callers
    // must test the pointer as well as the result.
    if (GEOUTIL_IsValidExtent(running.Get())) *extent = running.Detach();
    return S_OK;
  });
}

[[nodiscard]] HRESULT CombinedCellSize(IArray* datasets, LONG cellSizeMode, ISpatialReference* sr, double* size) {
  if (!size) return E_POINTER;
  *size = 0;
  return skel::Guarded([&]() -> HRESULT {
    std::vector<ComPtr<IUnknown>> list;
    HRESULT hr = DatasetsOf(datasets, &list);
    if (FAILED(hr)) return hr;
    if (list.empty()) return S_OK;
    ComPtr<ISpatialReference> target = sr;
    // Cell sizes are comparable only in one spatial reference. If the datasets have no known one
    // either, the target stays null and is passed on as such.
    if (!GEOUTIL_IsValidSpatialReference(sr)) {
      target.Reset();
      hr = CombinedSpatialReference(datasets, target.Put());
      if (FAILED(hr)) return hr;
    }
    ComPtr<IGPDatasetServices> services = skel::MakeHostObject<IGPDatasetServices>(CLSID_GPDatasetServices);
    if (!services) return E_FAIL;
    const bool smallest = cellSizeMode == GPKaRasterTableMinOf;
    double kept = 0;
    bool any = false;
    for (const auto& dataset : list) {
      double cell = 0;
      // Written as !(cell > 0) so that NaN is rejected along with zero and negative sizes. A
      // dataset whose query fails is skipped in the same way.
      if (FAILED(services->CellSizeIn(dataset.Get(), target.Get(), &cell)) || !(cell > 0)) continue;
      // The any flag lets the first size in: kept starts at 0, and no positive size is smaller
      // than that. For sizes 30, 0 and 10, the 0 is skipped and the answer is 10 for the smallest
      // or 30 for the largest.
      if (!any || (smallest ? cell < kept : cell > kept)) kept = cell;
      any = true;
    }
    // No raster with a cell size: the answer stays 0 rather than a
    // sentinel no caller could use.
    *size = any ? kept : 0;
    return S_OK;
  });
}

[[nodiscard]] HRESULT RasterPathOf(IGPValue* raster, BSTR* path) {
  if (!path) return E_POINTER;
  *path = nullptr;
  if (!raster) return S_OK;
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IGPUtilities> utilities = Utilities();
    if (!utilities) return E_FAIL;
    ComPtr<IDataElement> element;
    // Unlike GeoDatasetOf, a failed decode is an error here, while a decode that succeeds without
    // an element gives no path and S_OK.
    if (FAILED(utilities->DecodeDataElement(raster, element.Put()))) return E_FAIL;
    if (!element) return S_OK;
    // A dataset that is no raster has none to name.
    if (!element.As<IDERasterDataset>()) return S_OK;
    return element->get_CatalogPath(path);
  });
}

[[nodiscard]] HRESULT TableGeoDatasets(std::span<IGPValue* const> rasters, IArray** datasets) {
  return CollectGeoDatasets(rasters, datasets);
}

[[nodiscard]] HRESULT TableSpatialReference(std::span<IGPValue* const> rasters, ISpatialReference** sr) {
  if (!sr) return E_POINTER;
  *sr = nullptr;
  ComPtr<IArray> datasets;
  HRESULT hr = CollectGeoDatasets(rasters, datasets.Put());
  if (FAILED(hr)) return hr;
  return CombinedSpatialReference(datasets.Get(), sr);
}

[[nodiscard]] HRESULT TableExtent(std::span<IGPValue* const> rasters, LONG extentMode, IEnvelope** extent) {
  if (!extent) return E_POINTER;
  *extent = nullptr;
  ComPtr<IArray> datasets;
  HRESULT hr = CollectGeoDatasets(rasters, datasets.Put());
  if (FAILED(hr)) return hr;
  ComPtr<ISpatialReference> target;
  // The extents are combined in the same reference that TableSpatialReference reports for these
  // rasters, so the two answers fit together. Both steps use the one array, so the values are
  // resolved once.
  hr = CombinedSpatialReference(datasets.Get(), target.Put());
  if (FAILED(hr)) return hr;
  return CombinedExtent(datasets.Get(), extentMode, target.Get(), extent);
}

[[nodiscard]] HRESULT TableCellSize(std::span<IGPValue* const> rasters, LONG cellSizeMode, ISpatialReference* sr,
                                    double* size) {
  if (!size) return E_POINTER;
  *size = 0;
  ComPtr<IArray> datasets;
  HRESULT hr = CollectGeoDatasets(rasters, datasets.Put());
  if (FAILED(hr)) return hr;
  return CombinedCellSize(datasets.Get(), cellSizeMode, sr, size);
}

[[nodiscard]] HRESULT TableFirstRaster(std::span<IGPValue* const> rasters, BSTR* path) {
  if (!path) return E_POINTER;
  *path = nullptr;
  if (rasters.empty()) return S_OK;
  // Only the first record is looked at: if its value is null or no raster, the path stays empty
  // even when later records hold rasters.
  return RasterPathOf(rasters.front(), path);
}

}  // namespace ka::values::tables
