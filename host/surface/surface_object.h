// What the host's radius, semivariogram and time configuration objects
// share: copying and comparing through IClone, and persisting their state
// as one small record behind their class identifier (IPersistStream).
//
// A class names its state and a marker interface by which it recognises
// another object of its own class:
//
//   struct RadiusState { ...; bool operator==(const RadiusState&) const;
//                        HRESULT Save(IStream*) const; HRESULT Load(IStream*); };
//   class RasterRadius : public SurfaceObject<RasterRadius, RadiusState, IRasterRadiusSelf>, ...
//
// State::Load reads into a fresh state and answers E_FAIL for a record it
// cannot take; the object changes only when the whole record was read.
#pragma once

#include <cstdint>

#include "framework/gp_stream.h"
#include "framework/host_framework.h"
#include "host/host_util.h"
#include "platform/object.h"
#include "platform/stream.h"

namespace ka::host {

template <class Derived, class State, class Self>
class SurfaceObject : public IClone, public IPersistStream, public Self {
 public:
  // IClone
  HRESULT Clone(IClone** copy) override {
    if (!copy) return E_POINTER;
    *copy = nullptr;
    return Guarded([&]() -> HRESULT {
      auto made = MakeObject<Derived>();
      made->state_ = state_;
      return made->QueryInterface(IClone::iid, reinterpret_cast<void**>(copy));
    });
  }
  HRESULT Assign(IClone* other) override {
    if (!other) return E_POINTER;
    const SurfaceObject* source = Same(other);
    if (!source) return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
      state_ = source->state_;
      dirty_ = true;
      return S_OK;
    });
  }
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    if (!other) return E_POINTER;
    const SurfaceObject* source = Same(other);
    *equal = source && state_ == source->state_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT IsSameObject(IClone* other, VARIANT_BOOL* same) override {
    if (!same) return E_POINTER;
    *same = VARIANT_FALSE;
    if (!other) return E_POINTER;
    *same = SameObject(static_cast<IClone*>(this), other) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  // IPersistStream
  HRESULT GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = Derived::kClsid;
    return S_OK;
  }
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      State read;
      if (HRESULT hr = read.Load(stream); FAILED(hr)) return FailureOf(hr);
      state_ = read;
      dirty_ = false;
      return S_OK;
    });
  }
  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    if (!stream) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      if (HRESULT hr = state_.Save(stream); FAILED(hr)) return FailureOf(hr);
      if (clearDirty) dirty_ = false;
      return S_OK;
    });
  }
  HRESULT GetSizeMax(std::uint64_t* size) override {
    if (!size) return E_POINTER;
    *size = State::kRecordSize;
    return S_OK;
  }

 protected:
  // A change made through the object's own interfaces.
  [[nodiscard]] HRESULT Changed() {
    dirty_ = true;
    return S_OK;
  }

  State state_;

 private:
  const SurfaceObject* Same(IClone* other) const {
    auto self = QueryAs<Self>(other);
    return self ? static_cast<const Derived*>(static_cast<Self*>(self.Get())) : nullptr;
  }

  bool dirty_ = false;
};

}  // namespace ka::host
