// Making host objects and the host's plain values, as the importer does it:
// created by class identifier with no outer object for all contexts, run,
// then asked for the wanted interface; any failing step means not made.
#pragma once

#include <string_view>

#include "framework/host_clsids.h"
#include "framework/host_framework.h"
#include "platform/bstr.h"
#include "platform/creation.h"

namespace ka::import {

template <class T>
ComPtr<T> MakeHost(REFCLSID clsid) {
  ComPtr<IUnknown> unk;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IUnknown::iid, unk.PutVoid())) || !unk) return {};
  if (FAILED(OleRun(unk.Get()))) return {};
  return unk.As<T>();
}

// Host text, real, integer and boolean values holding the value given;
// none when the value cannot be made.
ComPtr<IGPValue> TextValue(std::u16string_view text);
ComPtr<IGPValue> RealValue(double value);
ComPtr<IGPValue> IntegerValue(LONG value);
ComPtr<IGPValue> BooleanValue(bool value);

}  // namespace ka::import
