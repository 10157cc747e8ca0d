/*
 * Loads a component module, looks up its entry points by name and frees it on destruction. A
 * failed load is kept as a status instead of being thrown, and later calls then give null or
 * E_FAIL.
 */
#include "support/loaded_module.h"

#include <cstdio>

namespace ka::test {

LoadedModule::LoadedModule(const std::string& path) {
  loadStatus_ = LoadComponentModule(path, &handle_);
  if (FAILED(loadStatus_)) {
    // A null handle makes the destructor and Proc() treat the module as not loaded.
    handle_ = nullptr;
    return;
  }
  getClassObject_ = reinterpret_cast<DllGetClassObjectFn>(GetModuleProc(handle_, "DllGetClassObject"));
}

LoadedModule::~LoadedModule() {
  if (handle_) FreeComponentModule(handle_);
}

void* LoadedModule::Proc(const char* name) const { return handle_ ? GetModuleProc(handle_, name) : nullptr; }

HRESULT LoadedModule::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) const {
  return getClassObject_ ? getClassObject_(clsid, riid, ppv) : E_FAIL;
}

HRESULT LoadedModule::CallSimple(const char* name) const {
  auto fn = reinterpret_cast<DllSimpleFn>(Proc(name));
  // E_FAIL also stands for a missing export, not just for a failure inside the function.
  return fn ? fn() : E_FAIL;
}

HRESULT LoadedModule::CanUnloadNow() const { return CallSimple("DllCanUnloadNow"); }
HRESULT LoadedModule::RegisterServer() const { return CallSimple("zelvarDllRegisterServer"); }
HRESULT LoadedModule::UnregisterServer() const { return CallSimple("zelvarDllUnregisterServer"); }

HRESULT LoadedModule::Factory(REFCLSID clsid, ComPtr<IClassFactory>* out) const {
  return GetClassObject(clsid, IClassFactory::iid, out->PutVoid());
}

bool LoadedModule::Serves(REFCLSID clsid) const {
  ComPtr<IClassFactory> factory;
  // Success alone is not enough; a factory must have come back too.
  return SUCCEEDED(Factory(clsid, &factory)) && factory;
}

LoadedModule& Kalmeno() {
  // Loaded on first use and shared by later callers until the process ends.
  static LoadedModule module;
  return module;
}

void ModuleTest::SetUp() {
  ASSERT_TRUE(Kalmeno().Ok()) << "cannot load " << kLibraryPath << ": " << HrText(Kalmeno().LoadStatus());
}

std::string HrText(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

}  // namespace ka::test
