// Host-internal view of a model: what the host's own services (the
// producer lookup, the model document) ask of it beyond IGPModel.
#pragma once

#include <cstdint>

#include "framework/model_services.h"

namespace ka::host::model {

// Answered by the host's models.
struct IGPModelIndex : IUnknown {
  KA_IID("47C2A9E1-0B5D-4F38-9A64-E3D7B1C0F582");
  // The first process in model order with an output parameter that holds
  // the variable; none (S_FALSE).
  virtual HRESULT FindProducer(IUnknown* variable, IUnknown** process) = 0;
};

// Answered by the host's variables and processes: the model tells an
// element that it joined, and an element that has joined counts its
// renames, so that a model can keep its names indexed without asking every
// element on every lookup.
struct IGPModelMember : IUnknown {
  KA_IID("9D5E0A73-C1B4-4E28-8F67-2A3B9C0D1E54");
  virtual HRESULT Joined() = 0;
};

// Renames of elements that have joined a model, in this process.
std::uint64_t MemberRenames();

}  // namespace ka::host::model
