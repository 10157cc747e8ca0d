// The module's entry points: the only symbols the library exports
// (library/resources/kalmeno.map lists the same seven).
#include "framework/gp_xml.h"
#include "interfaces/object_interfaces.h"
#include "library/frame/class_table.h"
#include "library/frame/module.h"
#include "library/frame/registration.h"
#include "platform/creation.h"
#include "platform/resources.h"

#define KA_EXPORT extern "C" __attribute__((visibility("default")))

using namespace ka::frame;

namespace {
constexpr BOOL kTrue = 1;
}

KA_EXPORT BOOL DllMain(HMODULE module, DWORD reason, void* /*reserved*/) {
  try {
    if (reason == DLL_PROCESS_ATTACH) {
      DisableThreadLibraryCalls(module);
      const auto strings = BuiltInStrings();
      ka::RegisterModuleStrings(module, strings.data(), strings.size());
      // A satellite for the user's locale when one exists; otherwise the
      // library's own table serves every string.
      HMODULE satellite = ka::LoadLocalizedResourceModule(module);
      SetModuleHandles(module, satellite ? satellite : module);
      // XML documents name our objects by class name; telling the host the
      // names lets it read hand-written documents without a registration.
      // A name that cannot be registered is only not found by name.
      for (const ClassEntry* e = ClassTable(); e->clsid; ++e) (void)ka::gp::RegisterXmlType(e->name, *e->clsid);
      ka::Trace(std::string("library attached, strings from ") + (satellite ? "satellite" : "built-in table"));
    } else if (reason == DLL_PROCESS_DETACH) {
      HMODULE resources = ResourceModule();
      SetModuleHandles(module, module);
      if (resources && resources != module) ka::FreeResourceModule(resources);
    }
  } catch (...) {
    // Attach cannot fail: without a satellite the built-in strings are used.
    if (reason == DLL_PROCESS_ATTACH && !ResourceModule()) SetModuleHandles(module, module);
  }
  return kTrue;
}

KA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  for (const ClassEntry* e = ClassTable(); e->clsid; ++e)
    if (!e->categoryOnly && *e->clsid == clsid) return e->factory->QueryInterface(riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Drops the calling thread's singleton instances that nobody holds. The
// module never reports itself unloadable: hosts keep it for the process.
KA_EXPORT HRESULT DllCanUnloadNow() {
  for (const ClassEntry* e = ClassTable(); e->clsid; ++e) {
    if (!e->singleton) continue;
    ka::ComPtr<ISingleton> singleton;
    if (SUCCEEDED(e->factory->QueryInterface(ISingleton::iid, singleton.PutVoid())) && singleton)
      singleton->ReleaseUnusedInstance();
  }
  return S_FALSE;
}

// The standard pair does nothing; registration is the prefixed pair's.
KA_EXPORT HRESULT DllRegisterServer() { return S_OK; }
KA_EXPORT HRESULT DllUnregisterServer() { return S_OK; }

namespace {
// Callers of the registration pair test for SELFREG_E_CLASS: a registry
// that cannot be read or written (the whole walk is one transaction, so
// nothing was changed) is a class that could not be registered.
HRESULT AsRegistrationStatus(HRESULT hr) {
  const auto code = static_cast<std::uint32_t>(hr);
  return code >= 0x80040150u && code <= 0x8004015Fu ? SELFREG_E_CLASS : hr;
}
}  // namespace

KA_EXPORT HRESULT zelvarDllRegisterServer() { return AsRegistrationStatus(RegisterClasses(ClassTable())); }
KA_EXPORT HRESULT zelvarDllUnregisterServer() { return AsRegistrationStatus(UnregisterClasses(ClassTable())); }
