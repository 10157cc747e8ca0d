// libkahost's side of the tool module: a stand-in factory for the toolbox
// (CLSID_GPToolbox). Its first creation loads the module beside libkahost
// through the runtime's module loader and asks its DllGetClassObject, as
// for the data module (host/data_loader.cpp); a program that runs no tool
// never loads it. KALMENO_TOOLS_MODULE names another file.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "framework/host_tools.h"
#include "host/host_class.h"
#include "platform/creation.h"

namespace ka::host::model {

namespace {

std::string ToolModulePath() {
  if (const char* own = std::getenv("KALMENO_TOOLS_MODULE"); own && *own) return own;
  Dl_info info{};
  std::string folder;
  if (::dladdr(reinterpret_cast<void*>(&ToolModulePath), &info) && info.dli_fname) {
    folder = info.dli_fname;
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  }
  return folder + KA_HOST_TOOLS_MODULE_FILE;
}

class ToolboxStandIn final : public IClassFactory {
 public:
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
  // The module's factory, asked for once; the module stays loaded and keeps
  // it alive. A failed load is tried again on the next creation.
  HRESULT Real(IClassFactory** out) {
    if (IClassFactory* known = real_.load(std::memory_order_acquire)) {
      *out = known;
      return S_OK;
    }
    HMODULE module = nullptr;
    const std::string path = ToolModulePath();
    HRESULT hr = LoadComponentModule(path, &module);
    if (FAILED(hr)) {
      Trace("cannot load the tool module " + path);
      return hr;
    }
    auto entry = reinterpret_cast<DllGetClassObjectFn>(GetModuleProc(module, "DllGetClassObject"));
    if (!entry) {
      FreeComponentModule(module);
      return CO_E_ERRORINDLL;
    }
    IClassFactory* made = nullptr;
    hr = entry(CLSID_GPToolbox, IClassFactory::iid, reinterpret_cast<void**>(&made));
    if (FAILED(hr) || !made) return FAILED(hr) ? hr : E_FAIL;
    IClassFactory* expected = nullptr;
    if (!real_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
      made->Release();
      made = expected;
      FreeComponentModule(module);
    }
    *out = made;
    return S_OK;
  }

  std::atomic<IClassFactory*> real_{nullptr};
};

struct Registration {
  Registration() { RegisterClassObject(CLSID_GPToolbox, new ToolboxStandIn()); }
};
const Registration kRegistration;

}  // namespace

}  // namespace ka::host::model
