#include "host/module_stand_in.h"

#include <dlfcn.h>

#include <cstdlib>

namespace ka::host {

namespace {

// The folder of libkahost's own file, with its final slash; empty where
// the loader cannot say.
std::string HostFolder() {
  Dl_info info{};
  std::string folder;
  if (::dladdr(reinterpret_cast<void*>(&HostFolder), &info) && info.dli_fname) {
    folder = info.dli_fname;
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  }
  return folder;
}

}  // namespace

std::string OnDemandModule::Path() const {
  if (const char* own = std::getenv(env_); own && *own) return own;
  return HostFolder() + file_;
}

HRESULT OnDemandModule::Entry(REFCLSID clsid, DllGetClassObjectFn* out) {
  if ((*out = entry_.load(std::memory_order_acquire))) return S_OK;
  HMODULE module = nullptr;
  const std::string path = Path();
  if (trace_requests_) Trace(std::string(what_) + " asked for by " + GuidToString(clsid));
  HRESULT hr = LoadComponentModule(path, &module);
  if (FAILED(hr)) {
    Trace("cannot load the " + std::string(what_) + " " + path);
    return hr;
  }
  auto entry = reinterpret_cast<DllGetClassObjectFn>(GetModuleProc(module, "DllGetClassObject"));
  if (!entry) {
    FreeComponentModule(module);
    return CO_E_ERRORINDLL;
  }
  DllGetClassObjectFn expected = nullptr;
  // Another thread loaded it first: its load is kept and this one's count
  // given back (the module stays loaded either way).
  if (!entry_.compare_exchange_strong(expected, entry, std::memory_order_acq_rel)) {
    FreeComponentModule(module);
    entry = expected;
  }
  *out = entry;
  return S_OK;
}

HRESULT ModuleClassStandIn::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IUnknown::iid || riid == IClassFactory::iid) {
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT ModuleClassStandIn::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* real = nullptr;
  HRESULT hr = Real(&real);
  if (FAILED(hr)) return hr;
  return real->CreateInstance(outer, riid, ppv);
}

HRESULT ModuleClassStandIn::LockServer(BOOL lock) {
  IClassFactory* real = nullptr;
  HRESULT hr = Real(&real);
  return FAILED(hr) ? hr : real->LockServer(lock);
}

HRESULT ModuleClassStandIn::Real(IClassFactory** out) {
  if (IClassFactory* known = real_.load(std::memory_order_acquire)) {
    *out = known;
    return S_OK;
  }
  DllGetClassObjectFn entry = nullptr;
  HRESULT hr = module_.Entry(clsid_, &entry);
  if (FAILED(hr)) return hr;
  IClassFactory* made = nullptr;
  hr = entry(clsid_, IClassFactory::iid, reinterpret_cast<void**>(&made));
  if (FAILED(hr) || !made) return FAILED(hr) ? hr : E_FAIL;
  IClassFactory* expected = nullptr;
  // Another thread may have asked first: its answer is kept, this one
  // given back (the module's factories live for the process either way).
  if (!real_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    made->Release();
    made = expected;
  }
  *out = made;
  return S_OK;
}

}  // namespace ka::host
