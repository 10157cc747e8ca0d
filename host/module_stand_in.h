// libkahost's on-demand modules (the data module, the tool module): a module
// beside libkahost that is loaded on the first creation of one of its
// classes, through the runtime's module loader, and asked for the class's
// factory by its DllGetClassObject. Until then libkahost registers a
// stand-in factory for each of the module's classes, so that a program that
// never creates one never loads the module.
#pragma once

#include <atomic>
#include <string>

#include "platform/creation.h"
#include "platform/object.h"

namespace ka::host {

class OnDemandModule {
 public:
  // `env` names a variable that, when set and not empty, names another file
  // than `file` beside libkahost; `what` names the module in traces.
  // `trace_requests` traces which class first asked for the module.
  OnDemandModule(const char* env, const char* file, const char* what, bool trace_requests)
      : env_(env), file_(file), what_(what), trace_requests_(trace_requests) {}
  OnDemandModule(const OnDemandModule&) = delete;
  OnDemandModule& operator=(const OnDemandModule&) = delete;

  // The module's file: beside libkahost, whether in the build folder or
  // installed, unless the variable names another.
  [[nodiscard]] std::string Path() const;

  // The module's DllGetClassObject, loading the module on the first call.
  // No lock of ours is held while loading: the runtime's loader loads a
  // path once and counts later loads, and the module's entry point may
  // itself create objects. A failed load is tried again on the next call
  // (the module may have been put back).
  [[nodiscard]] HRESULT Entry(REFCLSID clsid, DllGetClassObjectFn* out);

 private:
  const char* env_;
  const char* file_;
  const char* what_;
  bool trace_requests_;
  std::atomic<DllGetClassObjectFn> entry_{nullptr};
};

// Stands for one class of an on-demand module until the module is loaded;
// then every creation goes to the module's own factory for the class.
// Registered once for the process and never destroyed.
class ModuleClassStandIn final : public IClassFactory {
 public:
  ModuleClassStandIn(OnDemandModule& module, REFCLSID clsid) : module_(module), clsid_(clsid) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT LockServer(BOOL lock) override;

 private:
  // The module's factory, asked for once; the module keeps it alive.
  [[nodiscard]] HRESULT Real(IClassFactory** out);

  OnDemandModule& module_;
  CLSID clsid_;
  std::atomic<IClassFactory*> real_{nullptr};
};

}  // namespace ka::host
