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
// element on every lookup. An element also keeps which models it belongs
// to (by the models' serial numbers, never reused in a process), so that a
// model needs no set of its own members.
struct IGPModelMember : IUnknown {
  KA_IID("2B7F4C19-8E3A-4D60-A5C2-71E9D0B3F846");
  // S_OK when the element belongs to that model, else S_FALSE.
  virtual HRESULT MemberOf(std::uint64_t model) = 0;
  virtual HRESULT JoinModel(std::uint64_t model) = 0;
  virtual HRESULT LeaveModel(std::uint64_t model) = 0;
};

// Renames of elements that have joined a model, in this process.
std::uint64_t MemberRenames();

}  // namespace ka::host::model
