// The component categories manager, kept in the registry file.
#include "platform/categories.h"

#include <cstdio>

#include "platform/bstr.h"
#include "platform/creation.h"
#include "platform/object.h"
#include "platform/registry.h"

namespace {

// Stores component categories as registry keys: one key per category with its descriptions, and
// one subkey per category under each class that implements it. The methods that write pass their
// work to Guard, which runs it as one registry change, while the query reads the registry
// directly. An initializer registers the manager's class factory when the code is loaded.
std::string CategoryKey(const CATID& c) { return "Component Categories\\" + ka::GuidToString(c); }
std::string ImplementedKey(REFCLSID clsid) { return "CLSID\\" + ka::GuidToString(clsid) + "\\Implemented Categories"; }

class CategoriesManager : public ICatRegister, public ICatInformation {
 public:
  using Interfaces = ka::InterfaceList<ICatRegister, ICatInformation>;

  HRESULT RegisterCategories(ULONG count, const CATEGORYINFO* infos) override {
    if (count && !infos) return E_INVALIDARG;
    return Guard([&](ka::registry::Edit& e) -> HRESULT {
      for (ULONG i = 0; i < count; ++i) {
        const CATEGORYINFO& info = infos[i];
        // The scan is bounded because a description may fill the whole array and have no
        // terminator.
        std::size_t n = 0;
        while (n < std::size(info.szDescription) && info.szDescription[n]) ++n;
        char lcid[16];
        // The locale, in hexadecimal, names the value, so a category can hold one description per
        // locale: 1033 is stored under 409.
        std::snprintf(lcid, sizeof lcid, "%x", info.lcid);
        HRESULT hr =
            e.SetValue(CategoryKey(info.catid), lcid, ka::Utf16ToUtf8(std::u16string_view(info.szDescription, n)));
        if (FAILED(hr)) return hr;
      }
      return S_OK;
    });
  }

  HRESULT UnRegisterCategories(ULONG count, const CATID* ids) override {
    if (count && !ids) return E_INVALIDARG;
    return Guard([&](ka::registry::Edit& e) -> HRESULT {
      for (ULONG i = 0; i < count; ++i) {
        std::string key = CategoryKey(ids[i]);
        // A category that is not there is skipped, so removing it twice is no error.
        if (e.KeyExists(key)) {
          HRESULT hr = e.DeleteTree(key);
          if (FAILED(hr)) return hr;
        }
      }
      return S_OK;
    });
  }

  HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, const CATID* ids) override {
    if (count && !ids) return E_INVALIDARG;
    return Guard([&](ka::registry::Edit& e) -> HRESULT {
      std::string base = ImplementedKey(clsid);
      for (ULONG i = 0; i < count; ++i) {
        // The subkey's existence is the whole record; IsClassOfCategory looks for this same path.
        HRESULT hr = e.CreateKey(base + "\\" + ka::GuidToString(ids[i]));
        if (FAILED(hr)) return hr;
      }
      return S_OK;
    });
  }

  HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, const CATID* ids) override {
    if (count && !ids) return E_INVALIDARG;
    return Guard([&](ka::registry::Edit& e) -> HRESULT {
      std::string base = ImplementedKey(clsid);
      for (ULONG i = 0; i < count; ++i) {
        std::string key = base + "\\" + ka::GuidToString(ids[i]);
        if (e.KeyExists(key)) {
          HRESULT hr = e.DeleteTree(key);
          if (FAILED(hr)) return hr;
        }
      }
      // An emptied list goes too, so the class key looks as before.
      std::vector<std::string> left;
      // A failure to list the subkeys only leaves the base key in place; the call still succeeds.
      if (SUCCEEDED(e.SubKeys(base, &left)) && left.empty()) {
        std::string data;
        if (e.GetValue(base, "", &data) == REGDB_E_KEYMISSING) return e.DeleteKey(base);
      }
      return S_OK;
    });
  }

  HRESULT IsClassOfCategory(REFCLSID clsid, const CATID& catid) override {
    try {
      // S_FALSE passes SUCCEEDED, so callers must compare the answer with S_OK.
      return ka::registry::KeyExists(ImplementedKey(clsid) + "\\" + ka::GuidToString(catid)) ? S_OK : S_FALSE;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  // Building the key strings can throw, and no exception may leave an interface method, so each
  // one becomes E_OUTOFMEMORY. Failure codes returned by f end its own loop early.
  template <class F>
  [[nodiscard]] static HRESULT Guard(F&& f) {
    try {
      return ka::registry::Change(f);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
};

// The platform offers the manager in-process from the moment it is loaded.
[[maybe_unused]] const bool g_registered = [] {
  // An exception thrown during static initialization would end the process, so a failed allocation
  // only yields false.
  auto* f = new (std::nothrow) ka::PlainFactory<CategoriesManager>();
  if (!f) return false;
  HRESULT hr = ka::RegisterClassObject(CLSID_StdComponentCategoriesMgr, f);
  f->Release();
  return SUCCEEDED(hr);
}();

}  // namespace
