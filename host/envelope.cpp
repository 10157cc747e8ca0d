// Envelopes for host code outside the data module (the model's values):
// made by class identifier, which loads the module that serves them.
#include "host/envelope.h"
#include "framework/host_clsids.h"
#include "platform/creation.h"

namespace ka::host {

[[nodiscard]] HRESULT MakeEnvelope(bool empty, double xmin, double ymin, double xmax, double ymax,
                                   ISpatialReference* sr, IEnvelope** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IEnvelope> made;
  HRESULT hr = CreateAndRun(CLSID_Envelope, &made);
  if (FAILED(hr)) return hr;
  if (!empty && FAILED(hr = made->PutCoords(xmin, ymin, xmax, ymax))) return hr;
  if (FAILED(hr = made->putref_SpatialReference(sr))) return hr;
  *out = made.Detach();
  return S_OK;
}

}  // namespace ka::host
