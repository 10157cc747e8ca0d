// The tool module's entry points and its one class, the toolbox, which
// makes the tools by catalogue name. libkahost loads the module on the
// first creation of CLSID_GPToolbox (host/model/tool_module_loader.cpp),
// as it loads the data module.
#include <algorithm>
#include <thread>

#include "framework/host_clsids.h"
#include "host/tools/tool_classes.h"
#include "platform/creation.h"

// C linkage keeps the entry points' names unmangled, and default visibility exports them, so that
// they can be looked up by name.
#define KA_TOOLS_EXPORT extern "C" __attribute__((visibility("default")))

namespace ka::host::tools {

// FindTool searches this table and get_ToolNames lists it in this order. A new tool needs its
// maker declared in tool_classes.h and an entry here, under a name not yet used, since the first
// match wins.
const ToolEntry kTools[] = {
    {"Reclassify_ka", &MakeReclassify},
    {"WeightedOverlay_ka", &MakeWeightedOverlay},
    {"Plus_ka", &MakePlus},
    {"Minus_ka", &MakeMinus},
    {"Times_ka", &MakeTimes},
    {"Divide_ka", &MakeDivide},
    {"Slope_ka", &MakeSlope},
    {"Aspect_ka", &MakeAspect},
    {"HillShade_ka", &MakeHillShade},
    {"Contour_ka", &MakeContour},
    {"FeatureToRaster_conversion", &MakeFeatureToRaster},
    {"DEMToRaster_conversion", &MakeDemToRaster},
    {"EucDistance_ka", &MakeEucDistance},
    {"IDW_ka", &MakeIdw},
    {"Spline_ka", &MakeSpline},
};
const std::size_t kToolCount = std::size(kTools);

namespace {

int DefaultThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  // The standard lets the core count be 0 when unknown, which becomes one thread. The cap applies
  // to this default only: 96 cores give 64, but a count set by the caller may go up to 1024.
  return n == 0 ? 1 : static_cast<int>(std::min(n, 64u));
}

class Toolbox : public IGPToolbox {
 public:
  using Interfaces = InterfaceList<IGPToolbox>;

  // Makes a new tool on each call. Names are compared exactly, so "slope_ka" does not find
  // "Slope_ka". An unknown name gives S_FALSE with a null tool, which FAILED does not catch:
  // callers have to check for S_OK or the pointer.
  HRESULT FindTool(BSTR name, IGPToolExecute** tool) override {
    if (!tool) return E_POINTER;
    *tool = nullptr;
    const std::string wanted = Utf16ToUtf8(View(name));
    for (const ToolEntry& e : kTools) {
      if (wanted != e.name) continue;
      ComPtr<IGPToolExecute> made = e.make();
      if (!made) return E_OUTOFMEMORY;
      // The unchecked downcast requires every maker in kTools to return a class derived from
      // ToolBase. The thread count is fixed here, so a later put_ThreadCount does not reach tools
      // already made.
      static_cast<ToolBase*>(made.Get())->SetThreads(threads_ > 0 ? threads_ : DefaultThreads());
      *tool = made.Detach();
      return S_OK;
    }
    return S_FALSE;
  }
  HRESULT get_ToolNames(IStringArray** names) override {
    if (!names) return E_POINTER;
    *names = nullptr;
    ComPtr<IStringArray> list;
    HRESULT hr = CoCreateInstance(CLSID_StrArray, nullptr, CLSCTX_INPROC_SERVER, IStringArray::iid, list.PutVoid());
    if (FAILED(hr)) return hr;
    // The list is handed over only once complete; a failure on the way releases it and leaves the
    // caller's pointer null.
    for (const ToolEntry& e : kTools) {
      Bstr n = Bstr::FromUtf8(e.name);
      if (FAILED(hr = list->Add(n.Get()))) return hr;
    }
    *names = list.Detach();
    return S_OK;
  }
  HRESULT put_ThreadCount(LONG threads) override {
    // Zero is allowed and brings back the default, which get_ThreadCount then reports in its
    // place.
    if (threads < 0 || threads > 1024) return E_INVALIDARG;
    threads_ = threads;
    return S_OK;
  }
  HRESULT get_ThreadCount(LONG* threads) override {
    if (!threads) return E_POINTER;
    *threads = threads_ > 0 ? threads_ : DefaultThreads();
    return S_OK;
  }

 private:
  LONG threads_ = 0;
};

}  // namespace

}  // namespace ka::host::tools

KA_TOOLS_EXPORT BOOL DllMain(HMODULE module, DWORD reason, void* /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
  return 1;
}

KA_TOOLS_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (clsid != CLSID_GPToolbox) return CLASS_E_CLASSNOTAVAILABLE;
  // The factory lives for the process, as the module does.
  static IClassFactory* const factory = new ka::PlainFactory<ka::host::tools::Toolbox>();
  // The query takes the caller's own reference, so a caller's release does not end the shared
  // factory.
  return factory->QueryInterface(riid, ppv);
}

// Tools run anywhere in the host: the module stays for the process.
KA_TOOLS_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }
