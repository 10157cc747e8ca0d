// Geometry tests and helpers of the raster-analysis utility library. The
// library calls them directly, so they live in libkahost; what needs a
// definition read asks the data module.
#include <cmath>
#include <filesystem>
#include <system_error>

#include "framework/data_module_services.h"
#include "framework/data_services.h"
#include "framework/host_layers.h"
#include "host/data_support.h"
#include "platform/creation.h"

namespace ka::geoutil {

namespace {

// Null and the unknown coordinate system need no definition read; any
// other reference is asked of the data module, and one it cannot judge
// says nothing about where coordinates lie.
bool IsUnknown(ISpatialReference* sr) {
  if (!sr || QueryAs<IUnknownCoordinateSystem>(sr)) return true;
  ComPtr<ISpatialReferenceTests> tests;
  VARIANT_BOOL known = VARIANT_FALSE;
  if (FAILED(CreateAndRun(CLSID_SpatialReferenceTests, &tests)) || FAILED(tests->IsKnown(sr, &known))) return true;
  return known == VARIANT_FALSE;
}

}  // namespace

// Not empty, finite, and wider and higher than nothing.
bool IsValidExtent(IEnvelope* extent) {
  if (!extent) return false;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (FAILED(extent->get_IsEmpty(&empty)) || empty) return false;
  double x0, y0, x1, y1;
  if (FAILED(extent->get_XMin(&x0)) || FAILED(extent->get_YMin(&y0)) || FAILED(extent->get_XMax(&x1)) ||
      FAILED(extent->get_YMax(&y1)))
    return false;
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return false;
  return x1 - x0 > 0 && y1 - y0 > 0;
}

// A reference that says where coordinates lie: not null, not the unknown
// coordinate system, and with a definition.
bool IsValidSpatialReference(ISpatialReference* sr) { return !IsUnknown(sr); }

// Compatible: the same definition, or both unknown (null, the unknown
// coordinate system or no definition). A known and an unknown reference
// are not compatible: nothing says the coordinates agree.
bool IsSpatialRefCompatible(ISpatialReference* a, ISpatialReference* b) {
  bool ua = IsUnknown(a), ub = IsUnknown(b);
  if (ua || ub) return ua && ub;
  VARIANT_BOOL same = VARIANT_FALSE;
  return SUCCEEDED(a->IsSame(b, &same)) && same != VARIANT_FALSE;
}

// A coverage is kept as a directory whose layout starts with "hdr.adf"
// (the grid layout GDAL reads as AIG): true when the element's path is a
// directory holding that file.
bool IsCoverage(IDataElement* element) {
  if (!element) return false;
  try {
    Bstr path;
    if (FAILED(element->get_CatalogPath(path.Out())) || path.Empty()) return false;
    std::u16string p16;
    std::string p8;
    if (!host::data::NormalizePath(path.View(), &p16, &p8)) return false;
    std::error_code ec;
    std::filesystem::path dir(p8);
    if (!std::filesystem::is_directory(dir, ec)) return false;
    return std::filesystem::is_regular_file(dir / "hdr.adf", ec);
  } catch (...) {
    return false;
  }
}

// The absolute path of a data element, or of the element a layer shows.
[[nodiscard]] HRESULT GetDatasetFullPath(IUnknown* dataset, BSTR* path) {
  if (!path) return E_POINTER;
  *path = nullptr;
  if (!dataset) return E_POINTER;
  return host::data::Guarded([&]() -> HRESULT {
    ComPtr<IDataElement> element = QueryAs<IDataElement>(dataset);
    if (!element) {
      if (auto layer = QueryAs<IGPLayerAccess>(dataset)) layer->get_DataElement(element.Put());
    }
    if (!element) return E_FAIL;
    Bstr text;
    HRESULT hr = element->get_CatalogPath(text.Out());
    if (FAILED(hr)) return hr;
    std::u16string p16;
    std::string p8;
    if (!host::data::NormalizePath(text.View(), &p16, &p8)) return E_FAIL;
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(p8), ec);
    if (ec) return E_FAIL;
    return host::data::CopyOut(BytesToUtf16(full.lexically_normal().string()), path);
  });
}

}  // namespace ka::geoutil
