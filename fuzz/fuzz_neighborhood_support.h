// What the neighborhood fuzz targets share: the library loaded once, as a
// host keeps it, and new neighborhoods from its factory.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "framework/host_framework.h"
#include "framework/kalmeno_ids.h"
#include "platform/creation.h"

namespace ka::fuzz {

inline DllGetClassObjectFn ClassObjects() {
  static DllGetClassObjectFn get = [] {
    HMODULE module = nullptr;
    if (FAILED(LoadComponentModule(KA_BIN_DIR "/libkalmeno.so", &module))) {
      std::fprintf(stderr, "cannot load the library\n");
      std::abort();
    }
    return reinterpret_cast<DllGetClassObjectFn>(GetModuleProc(module, "DllGetClassObject"));
  }();
  return get;
}

template <class T>
ComPtr<T> New(REFCLSID clsid) {
  ComPtr<IClassFactory> factory;
  ComPtr<T> object;
  if (SUCCEEDED(ClassObjects()(clsid, IClassFactory::iid, factory.PutVoid())) && factory)
    factory->CreateInstance(nullptr, T::iid, object.PutVoid());
  if (!object) std::abort();
  return object;
}

// A broken promise of the library: stop with a message the fuzzer keeps.
inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

}  // namespace ka::fuzz
