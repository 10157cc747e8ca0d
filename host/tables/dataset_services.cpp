// Dataset services of the raster tables: a raster's cell size seen in
// another spatial reference, and completing the description of a data
// element whose dataset could not be read when the element was made.
#include <cmath>

#include "framework/host_clsids.h"
#include "framework/host_dataset_services.h"
#include "framework/host_layers.h"
#include "host/data_support.h"
#include "host/host_class.h"

namespace ka::host::data {
namespace {

class GPDescribeOptions : public IGPDescribeOptions {
 public:
  using Interfaces = InterfaceList<IGPDescribeOptions>;
  virtual ~GPDescribeOptions() = default;

  HRESULT get_RetrieveFullProperties(VARIANT_BOOL* full) override {
    if (!full) return E_POINTER;
    *full = full_;
    return S_OK;
  }
  HRESULT put_RetrieveFullProperties(VARIANT_BOOL full) override {
    full_ = full ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  VARIANT_BOOL full_ = VARIANT_FALSE;
};

// The data element behind a dataset object: itself, or what a layer shows.
ComPtr<IDataElement> ElementOf(IUnknown* dataset) {
  ComPtr<IDataElement> element = QueryAs<IDataElement>(dataset);
  if (!element) {
    if (auto layer = QueryAs<IGPLayerAccess>(dataset)) layer->get_DataElement(element.Put());
  }
  return element;
}

bool Corners(IEnvelope* e, double* w, double* h) {
  return e && SUCCEEDED(e->get_Width(w)) && SUCCEEDED(e->get_Height(h)) && std::isfinite(*w) && std::isfinite(*h) &&
         *w > 0 && *h > 0;
}

class GPDatasetServices : public IGPDatasetServices {
 public:
  using Interfaces = InterfaceList<IGPDatasetServices>;
  virtual ~GPDatasetServices() = default;

  HRESULT CellSizeIn(IUnknown* dataset, ISpatialReference* sr, double* size) override {
    if (!size) return E_POINTER;
    *size = 0;
    if (!dataset) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      ComPtr<IDataElement> element = ElementOf(dataset);
      auto raster = element.As<IDERasterDataset>();
      auto geo = element.As<IDEGeoDataset>();
      if (!raster || !geo) return E_FAIL;
      double cellWidth = 0, cellHeight = 0;
      if (FAILED(raster->get_MeanCellSize(&cellWidth, &cellHeight)) || !(cellWidth > 0) || !(cellHeight > 0) ||
          !std::isfinite(cellWidth) || !std::isfinite(cellHeight))
        return E_FAIL;
      ComPtr<ISpatialReference> own;
      geo->get_SpatialReference(own.Put());
      if (!GEOUTIL_IsValidSpatialReference(sr) || GEOUTIL_IsSpatialRefCompatiable(own.Get(), sr)) {
        *size = cellWidth;
        return S_OK;
      }
      // The ground one cell covers, in the target's units: the projected
      // extent shared out over the dataset's cells.
      ComPtr<IEnvelope> extent;
      if (FAILED(geo->get_Extent(extent.Put())) || !extent) return E_FAIL;
      double width = 0, height = 0;
      if (!Corners(extent.Get(), &width, &height)) return E_FAIL;
      const double cells = (width / cellWidth) * (height / cellHeight);
      if (FAILED(extent->Project(sr))) return E_FAIL;
      double projectedWidth = 0, projectedHeight = 0;
      if (!Corners(extent.Get(), &projectedWidth, &projectedHeight) || !(cells > 0)) return E_FAIL;
      const double projected = std::sqrt(projectedWidth * projectedHeight / cells);
      if (!std::isfinite(projected) || !(projected > 0)) return E_FAIL;
      *size = projected;
      return S_OK;
    });
  }

  HRESULT CompleteDescription(IUnknown* element, IGPDescribeOptions* options) override {
    if (!element) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      auto de = QueryAs<IDataElement>(element);
      auto value = QueryAs<IGPValue>(element);
      if (!de || !value || !QueryAs<IDEGeoDataset>(element)) return E_INVALIDARG;
      VARIANT_BOOL full = VARIANT_FALSE;
      if (!options || FAILED(options->get_RetrieveFullProperties(&full)) || !full) return S_OK;
      Bstr path;
      LONG kind = DataElementUnknown;
      if (FAILED(de->get_CatalogPath(path.Out())) || path.Empty() || FAILED(de->get_Kind(&kind))) return S_FALSE;
      // Read the dataset once aside: the element is described again only
      // when its dataset is there and still of its kind, so that an element
      // whose dataset is gone keeps its path.
      ComPtr<IGPUtilities> utilities;
      if (FAILED(CreateAndRun(CLSID_GPUtilities, &utilities))) return E_FAIL;
      ComPtr<IDataElement> fresh;
      if (FAILED(utilities->MakeDataElement(path.Get(), fresh.Put())) || !fresh) return S_FALSE;
      LONG freshKind = DataElementUnknown;
      if (FAILED(fresh->get_Kind(&freshKind)) || freshKind != kind) return S_FALSE;
      ComPtr<IGPMessage> message;
      HRESULT hr = value->SetAsText(path.Get(), message.Put());
      if (FAILED(hr)) return hr;
      VARIANT_BOOL empty = VARIANT_TRUE;
      return SUCCEEDED(value->IsEmpty(&empty)) && !empty ? S_OK : S_FALSE;
    });
  }
};

}  // namespace
}  // namespace ka::host::data

KA_HOST_CLASS(CLSID_GPDescribeOptions, ka::host::data::GPDescribeOptions)
KA_HOST_CLASS(CLSID_GPDatasetServices, ka::host::data::GPDatasetServices)
