// Host-internal view of a model: what the host's own services (the
// producer lookup, the model document) ask of it beyond IGPModel.
#pragma once

#include "framework/model_services.h"

namespace ka::host::model {

// Answered by the host's models.
struct IGPModelIndex : IUnknown {
  KA_IID("47C2A9E1-0B5D-4F38-9A64-E3D7B1C0F582");
  // The first process in model order with an output parameter that holds
  // the variable; none (S_FALSE).
  virtual HRESULT FindProducer(IUnknown* variable, IUnknown** process) = 0;
};

}  // namespace ka::host::model
