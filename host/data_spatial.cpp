// The framework's spatial reference makers for host code and programs
// outside the data module: made by class identifier, which loads the
// module that serves them.
#include "framework/host_clsids.h"
#include "framework/host_spatial.h"
#include "platform/bstr.h"
#include "platform/creation.h"

namespace ka::host {

[[nodiscard]] HRESULT MakeSpatialReference(const std::string& userInput, ISpatialReference** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<ISpatialReferenceSetup> setup;
  HRESULT hr = CreateAndRun(CLSID_SpatialReference, &setup);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = setup->ImportFromUserInput(Bstr::FromUtf8(userInput).Get()))) return hr;
  return setup->QueryInterface(ISpatialReference::iid, reinterpret_cast<void**>(out));
}

[[nodiscard]] HRESULT MakeUnknownSpatialReference(ISpatialReference** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<ISpatialReference> made;
  HRESULT hr = CreateAndRun(CLSID_UnknownCoordinateSystem, &made);
  if (FAILED(hr)) return hr;
  *out = made.Detach();
  return S_OK;
}

}  // namespace ka::host
