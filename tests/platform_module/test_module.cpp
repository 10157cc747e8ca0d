// A tiny component module for the loader tests: one class, a string table,
// and a log of its entry-point calls in the file named by
// KA_TEST_MODULE_LOG (the module is unloaded before the test looks).
#include <cstdio>
#include <cstdlib>

#include "platform/creation.h"
#include "platform/object.h"
#include "platform/resources.h"
#include "platform_module/test_module.h"

#define KA_EXPORT extern "C" __attribute__((visibility("default")))

using ka::test_module::CLSID_TestAnswer;
using ka::test_module::ITestAnswer;

namespace {

class TestAnswer : public ITestAnswer {
 public:
  using Interfaces = ka::InterfaceList<ITestAnswer>;
  int Answer() override { return 42; }
};

const ka::StringEntry kStrings[] = {{1, u"Module one"}, {2, u"Module two"}};

void Log(const char* what) {
  const char* path = std::getenv("KA_TEST_MODULE_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", what);
    std::fclose(f);
  }
}

}  // namespace

KA_EXPORT BOOL DllMain(HMODULE module, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(module);
    ka::RegisterModuleStrings(module, kStrings, std::size(kStrings));
    Log(ka::ModuleFileName(module).empty() ? "attach-unknown" : "attach");
  } else if (reason == DLL_PROCESS_DETACH) {
    Log("detach");
  }
  return 1;
}

KA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid != CLSID_TestAnswer) return CLASS_E_CLASSNOTAVAILABLE;
  auto* f = new (std::nothrow) ka::PlainFactory<TestAnswer>();
  if (!f) return E_OUTOFMEMORY;
  HRESULT hr = f->QueryInterface(riid, ppv);
  f->Release();
  return hr;
}

KA_EXPORT int TestModuleMagic() { return 7; }
