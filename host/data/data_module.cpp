// The data module's entry points: the only symbols libkahostdata exports
// (host/data/data_module.map lists the same three). Its classes join one table
// as the module's static objects are made, before the loader calls DllMain.
#include "host/data_module.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/creation.h"

#define KA_DATA_EXPORT extern "C" __attribute__((visibility("default")))

namespace ka::host::data {

namespace {

struct Entry {
  CLSID clsid;
  IClassFactory* factory;  // one reference, kept for the process
};

// Never destroyed: factories handed out may outlive the static objects.
std::vector<Entry>& Table() {
  static auto* t = new std::vector<Entry>;
  return *t;
}

bool Listed(REFCLSID clsid) {
  return std::any_of(std::begin(kDataModuleClasses), std::end(kDataModuleClasses),
                     [&](const CLSID* c) { return *c == clsid; });
}

bool Served(REFCLSID clsid) {
  const auto& t = Table();
  return std::any_of(t.begin(), t.end(), [&](const Entry& e) { return e.clsid == clsid; });
}

}  // namespace

ModuleClass::ModuleClass(REFCLSID clsid, IClassFactory* factory) { Table().push_back({clsid, factory}); }

}  // namespace ka::host::data

using ka::host::data::kDataModuleClasses;

// Refuses to attach when the module's classes and the list libkahost
// answers by loading the module differ: a class left off the list could
// never be created, one listed but not served would fail every time.
KA_DATA_EXPORT BOOL DllMain(HMODULE module, DWORD reason, void* /*reserved*/) {
  if (reason != DLL_PROCESS_ATTACH) return 1;
  DisableThreadLibraryCalls(module);
  bool same = ka::host::data::Table().size() == std::size(kDataModuleClasses);
  for (const auto& e : ka::host::data::Table())
    if (!ka::host::data::Listed(e.clsid)) {
      ka::Trace("data module: class " + ka::GuidToString(e.clsid) + " is not in the module's list");
      same = false;
    }
  for (const CLSID* c : kDataModuleClasses)
    if (!ka::host::data::Served(*c)) {
      ka::Trace("data module: listed class " + ka::GuidToString(*c) + " is not served");
      same = false;
    }
  return same ? 1 : 0;
}

KA_DATA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const auto& e : ka::host::data::Table())
    if (e.clsid == clsid) return e.factory->QueryInterface(riid, ppv);
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Objects of the module live anywhere in the host: it stays for the process.
KA_DATA_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }
