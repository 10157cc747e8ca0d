// The library as a host sees it: loaded through the platform's module
// loader and reached only through its exported functions and its class
// factories. Tests of the library never link it.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/com.h"
#include "platform/creation.h"

namespace ka::test {

inline constexpr char kLibraryPath[] = KA_BIN_DIR "/libkalmeno.so";

// "0x80004002", for messages about status codes.
std::string HrText(HRESULT hr);

// One load of a component module and its exported entry points. The
// destructor frees that load (the module goes when its last load does).
class LoadedModule {
 public:
  explicit LoadedModule(const std::string& path = kLibraryPath);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // True when the module loaded and exports DllGetClassObject.
  bool Ok() const { return handle_ && getClassObject_; }
  HRESULT LoadStatus() const { return loadStatus_; }
  HMODULE Handle() const { return handle_; }
  // An export by name; null when the module has none of that name.
  void* Proc(const char* name) const;

  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) const;
  HRESULT CanUnloadNow() const;
  HRESULT RegisterServer() const;    // zelvarDllRegisterServer
  HRESULT UnregisterServer() const;  // zelvarDllUnregisterServer

  // The class's factory (DllGetClassObject for IClassFactory).
  HRESULT Factory(REFCLSID clsid, ComPtr<IClassFactory>* out) const;
  // True when this build of the module serves the class.
  bool Serves(REFCLSID clsid) const;

  // A new object through the class's factory, asked for T. With an outer
  // unknown T must be IUnknown (aggregation hands back the inner identity).
  template <class T>
  HRESULT Create(REFCLSID clsid, ComPtr<T>* out, IUnknown* outer = nullptr) const {
    out->Reset();
    ComPtr<IClassFactory> factory;
    HRESULT hr = Factory(clsid, &factory);
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(outer, T::iid, out->PutVoid());
  }

 private:
  HRESULT CallSimple(const char* name) const;

  HMODULE handle_ = nullptr;
  HRESULT loadStatus_ = E_FAIL;
  DllGetClassObjectFn getClassObject_ = nullptr;
};

// The library, loaded once for the whole test program as a host keeps it,
// and freed when the program ends.
LoadedModule& Kalmeno();

// Fixture: the library is loaded, or the test fails in SetUp.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  static LoadedModule& Module() { return Kalmeno(); }

  // A new object of the class as T; adds a test failure when it cannot be made.
  template <class T>
  static ComPtr<T> New(REFCLSID clsid) {
    ComPtr<T> p;
    HRESULT hr = Kalmeno().Create(clsid, &p);
    if (FAILED(hr) || !p) ADD_FAILURE() << "cannot create " << GuidToString(clsid) << ": " << HrText(hr);
    return p;
  }
};

}  // namespace ka::test
