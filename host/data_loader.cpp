// libkahost's side of the data module: a stand-in factory for each class
// the module serves. The first creation of any of them loads the module
// through the runtime's module loader and asks its DllGetClassObject for
// the class's own factory; later creations go straight to that factory.
// So a program that never touches data never loads GDAL.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "host/data_module.h"
#include "host/host_class.h"
#include "platform/creation.h"

namespace ka::host::data {

namespace {

// The module's file: beside libkahost, whether in the build folder or
// installed; KALMENO_DATA_MODULE names another.
std::string ModulePath() {
  if (const char* own = std::getenv("KALMENO_DATA_MODULE"); own && *own) return own;
  Dl_info info{};
  std::string folder;
  if (::dladdr(reinterpret_cast<void*>(&ModulePath), &info) && info.dli_fname) {
    folder = info.dli_fname;
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  }
  return folder + KA_HOST_DATA_MODULE_FILE;
}

// The module's DllGetClassObject once it is loaded. No lock of ours is
// held while loading: the runtime's loader loads a path once and counts
// later loads, and the module's entry point may itself create objects. A
// failed load is tried again on the next creation (the module may have
// been put back).
std::atomic<DllGetClassObjectFn>& LoadedEntry() {
  static std::atomic<DllGetClassObjectFn> entry{nullptr};
  return entry;
}

[[nodiscard]] HRESULT ModuleEntry(REFCLSID clsid, DllGetClassObjectFn* out) {
  if ((*out = LoadedEntry().load(std::memory_order_acquire))) return S_OK;
  HMODULE module = nullptr;
  const std::string path = ModulePath();
  Trace("data module asked for by " + GuidToString(clsid));
  HRESULT hr = LoadComponentModule(path, &module);
  if (FAILED(hr)) {
    Trace("cannot load the data module " + path);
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
  if (!LoadedEntry().compare_exchange_strong(expected, entry, std::memory_order_acq_rel)) {
    FreeComponentModule(module);
    entry = expected;
  }
  *out = entry;
  return S_OK;
}

// Stands for one class of the module until the module is loaded.
class DataClassFactory final : public IClassFactory {
 public:
  explicit DataClassFactory(REFCLSID clsid) : clsid_(clsid) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IUnknown::iid || riid == IClassFactory::iid) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Registered once for the process and never destroyed.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* real = nullptr;
    HRESULT hr = Real(&real);
    if (FAILED(hr)) return hr;
    return real->CreateInstance(outer, riid, ppv);
  }
  HRESULT LockServer(BOOL lock) override {
    IClassFactory* real = nullptr;
    HRESULT hr = Real(&real);
    return FAILED(hr) ? hr : real->LockServer(lock);
  }

 private:
  // The module's factory, asked for once; the module keeps it alive.
  [[nodiscard]] HRESULT Real(IClassFactory** out) {
    if (IClassFactory* known = real_.load(std::memory_order_acquire)) {
      *out = known;
      return S_OK;
    }
    DllGetClassObjectFn entry = nullptr;
    HRESULT hr = ModuleEntry(clsid_, &entry);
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

  CLSID clsid_;
  std::atomic<IClassFactory*> real_{nullptr};
};

struct StandIns {
  StandIns() {
    for (const CLSID* c : kDataModuleClasses) RegisterClassObject(*c, new DataClassFactory(*c));
  }
};
const StandIns kStandIns;

}  // namespace

}  // namespace ka::host::data
