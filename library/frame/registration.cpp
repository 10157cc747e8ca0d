#include "library/frame/registration.h"

#include <string>

#include "interfaces/kalmeno_ids.h"
#include "library/frame/module.h"
#include "platform/bstr.h"
#include "platform/categories.h"
#include "platform/creation.h"
#include "platform/registry.h"

namespace ka::frame {

namespace {

constexpr long kVersion = 1;
constexpr std::size_t kMaxModulePath = 260;
constexpr std::size_t kMaxCategoryDescription = 127;
constexpr std::uint32_t kLocaleEnglishUS = 1033;

// A step's failure as the walk answers it: the given code, except that
// running out of memory is said as such.
[[nodiscard]] HRESULT Failure(HRESULT step, HRESULT code) { return step == E_OUTOFMEMORY ? E_OUTOFMEMORY : code; }

const char* ThreadingModelText(std::int32_t code) {
  switch (code) {
    case 0:
      return "Apartment";
    case 1:
      return "Free";
    case 2:
      return "Both";
    default:
      return nullptr;
  }
}

// The names written for one class.
struct ClassNames {
  std::string clsidText;        // {XXXXXXXX-...}
  std::string classKey;         // CLSID\{...}
  std::string progId;           // prefix.Name
  std::string versionedProgId;  // prefix.Name.1
};

std::string ProgIdOf(const std::string& prefix, const std::string& name) { return prefix + "." + name; }
std::string VersionedProgIdOf(const std::string& prefix, const std::string& name) {
  return ProgIdOf(prefix, name) + "." + std::to_string(kVersion);
}

ClassNames NamesOf(const ClassEntry& e) {
  const std::string prefix = Utf16ToUtf8(kProgIdPrefix);
  const std::string name = Utf16ToUtf8(e.name);
  ClassNames n;
  n.clsidText = GuidToString(*e.clsid);
  n.classKey = "CLSID\\" + n.clsidText;
  n.progId = ProgIdOf(prefix, name);
  n.versionedProgId = VersionedProgIdOf(prefix, name);
  return n;
}

// The categories manager, made on first need and kept for the rest of one
// walk.
class Categories {
 public:
  [[nodiscard]] HRESULT Get(ICatRegister** out) {
    if (!manager_) {
      HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, ICatRegister::iid,
                                    manager_.PutVoid());
      if (FAILED(hr)) return hr;
      if (!manager_) return E_FAIL;
    }
    *out = manager_.Get();
    return S_OK;
  }

 private:
  ComPtr<ICatRegister> manager_;
};

// Deletes the class key and both ProgID keys of an earlier registration,
// found through the ProgID the registry gives for the class: its text
// before the first "." is the prefix the keys were made with. No ProgID
// means nothing to remove.
[[nodiscard]] HRESULT RemoveClass(const ClassEntry& e) {
  LPOLESTR registered = nullptr;
  // Only "not registered" means nothing to remove; any other failure of the
  // look-up leaves the class in place and is answered.
  HRESULT found = ProgIDFromCLSID(*e.clsid, &registered);
  if (found == REGDB_E_CLASSNOTREG) return S_OK;
  if (FAILED(found)) return found;
  if (!registered) return E_FAIL;
  std::string progId = Utf16ToUtf8(registered);
  CoTaskMemFree(registered);
  const std::string prefix = progId.substr(0, progId.find('.'));
  const std::string name = Utf16ToUtf8(e.name);
  const std::string keys[] = {"CLSID\\" + GuidToString(*e.clsid), ProgIdOf(prefix, name),
                              VersionedProgIdOf(prefix, name)};
  // A key already gone is what removal wants: not an error.
  return registry::Change([&](registry::Edit& edit) {
    for (const std::string& key : keys) {
      HRESULT hr = edit.DeleteTree(key);
      if (FAILED(hr) && hr != REGDB_E_KEYMISSING) return hr;
    }
    return S_OK;
  });
}

// The class key, its InprocServer32 key and the ProgID keys, in one edit.
[[nodiscard]] HRESULT WriteClassKeys(const ClassEntry& e, const ClassNames& n, const std::string& modulePath) {
  const char* threading = ThreadingModelText(e.threadingModel);
  if (!threading) return E_INVALIDARG;
  const std::string typeLib = GuidToString(LIBID_Kalmeno);
  return registry::Change([&](registry::Edit& edit) -> HRESULT {
    // Sets the unnamed (or named) value of a key, creating the key first.
    auto put = [&](const std::string& key, const std::string& name, const std::string& data) {
      HRESULT hr = edit.CreateKey(key);
      return FAILED(hr) ? hr : edit.SetValue(key, name, data);
    };
    const std::string inproc = n.classKey + "\\InprocServer32";
    const std::string versioned = n.versionedProgId;
    HRESULT hr;
    if (FAILED(hr = put(n.classKey, "", n.progId))) return hr;
    if (FAILED(hr = put(inproc, "", modulePath))) return hr;
    if (FAILED(hr = put(inproc, "ThreadingModel", threading))) return hr;
    if (FAILED(hr = put(n.progId, "", n.progId))) return hr;
    if (FAILED(hr = put(n.progId + "\\CLSID", "", n.clsidText))) return hr;
    if (FAILED(hr = put(n.progId + "\\CurVer", "", versioned))) return hr;
    if (FAILED(hr = put(versioned, "", n.progId))) return hr;
    if (FAILED(hr = put(versioned + "\\CLSID", "", n.clsidText))) return hr;
    if (FAILED(hr = put(n.classKey + "\\VersionIndependentProgID", "", n.progId))) return hr;
    if (FAILED(hr = put(n.classKey + "\\ProgID", "", versioned))) return hr;
    return put(n.classKey + "\\TypeLib", "", typeLib);
  });
}

// "CLSID\{class}\ExtendedErrors\{lookup}" naming the error lookup class.
[[nodiscard]] HRESULT WriteExtendedErrors(const ClassEntry& e, const ClassNames& n) {
  std::string lookupName = "Error Lookup Service";
  LPOLESTR lookupProgId = nullptr;
  if (SUCCEEDED(ProgIDFromCLSID(*e.errorLookupClass, &lookupProgId)) && lookupProgId) {
    lookupName = Utf16ToUtf8(lookupProgId);
    CoTaskMemFree(lookupProgId);
  }
  const std::string key = n.classKey + "\\ExtendedErrors\\" + GuidToString(*e.errorLookupClass);
  return registry::Change([&](registry::Edit& edit) {
    HRESULT hr = edit.CreateKey(key);
    return FAILED(hr) ? hr : edit.SetValue(key, "", lookupName);
  });
}

[[nodiscard]] HRESULT RegisterCategoryEntry(const ClassEntry& e, Categories& categories) {
  if (!e.categories[0]) return E_FAIL;
  ICatRegister* manager = nullptr;
  HRESULT hr = categories.Get(&manager);
  if (FAILED(hr)) return hr;
  CATEGORYINFO info{};
  info.catid = *e.categories[0];
  info.lcid = kLocaleEnglishUS;
  std::u16string_view name(e.name ? e.name : u"");
  name = name.substr(0, kMaxCategoryDescription);
  name.copy(info.szDescription, name.size());
  info.szDescription[name.size()] = 0;
  return manager->RegisterCategories(1, &info);
}

[[nodiscard]] HRESULT RegisterClassEntry(const ClassEntry& e, const std::string& modulePath, Categories& categories) {
  // A stale registration (possibly under another prefix) goes first; if it
  // cannot be removed the new keys are written over it all the same, unless
  // memory ran out.
  if (RemoveClass(e) == E_OUTOFMEMORY) return E_OUTOFMEMORY;

  const ClassNames names = NamesOf(e);
  HRESULT hr = WriteClassKeys(e, names, modulePath);
  if (FAILED(hr)) return Failure(hr, SELFREG_E_CLASS);

  ICatRegister* manager = nullptr;
  if (FAILED(hr = categories.Get(&manager))) return Failure(hr, SELFREG_E_CLASS);
  if (FAILED(hr = manager->RegisterClassImplCategories(*e.clsid, 1, &CATID_Programmable)))
    return Failure(hr, SELFREG_E_CLASS);

  for (const CATID* category : e.categories) {
    if (!category) continue;
    if (FAILED(hr = manager->RegisterClassImplCategories(*e.clsid, 1, category))) return Failure(hr, E_FAIL);
  }
  if (e.errorLookupClass && FAILED(hr = WriteExtendedErrors(e, names))) return Failure(hr, E_FAIL);
  return S_OK;
}

[[nodiscard]] HRESULT UnregisterClassEntry(const ClassEntry& e, Categories& categories) {
  if (e.categoryOnly) {
    if (!e.categories[0]) return E_FAIL;
    ICatRegister* manager = nullptr;
    HRESULT hr = categories.Get(&manager);
    if (FAILED(hr)) return hr;
    return manager->UnRegisterCategories(1, e.categories[0]);
  }
  for (const CATID* category : e.categories) {
    if (!category) continue;
    ICatRegister* manager = nullptr;
    HRESULT hr = categories.Get(&manager);
    if (FAILED(hr)) return Failure(hr, E_FAIL);
    if (FAILED(hr = manager->UnRegisterClassImplCategories(*e.clsid, 1, category))) return Failure(hr, E_FAIL);
  }
  // CATID_Programmable needs no step of its own: it lives under the class
  // key, which goes here.
  HRESULT hr = RemoveClass(e);
  return FAILED(hr) ? Failure(hr, SELFREG_E_CLASS) : S_OK;
}

}  // namespace

[[nodiscard]] HRESULT RegisterClasses(const ClassEntry* table) {
  if (!table) return E_POINTER;
  try {
    const std::string modulePath = ModuleFileName(ModuleHandle());
    // A longer path would be cut short in the registry and name no file.
    const bool pathFits = !modulePath.empty() && Utf8ToUtf16(modulePath).size() <= kMaxModulePath;
    Categories categories;
    // The whole walk is one change of the registry file: readers see the
    // module's classes all or not at all, and other writers wait.
    return registry::Transaction([&]() -> HRESULT {
      for (const ClassEntry* e = table; e->clsid; ++e) {
        HRESULT hr;
        if (e->categoryOnly)
          hr = RegisterCategoryEntry(*e, categories);
        else if (!pathFits)
          hr = SELFREG_E_CLASS;
        else
          hr = RegisterClassEntry(*e, modulePath, categories);
        if (FAILED(hr)) return hr;
      }
      return S_OK;
    });
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

[[nodiscard]] HRESULT UnregisterClasses(const ClassEntry* table) {
  if (!table) return E_POINTER;
  try {
    Categories categories;
    return registry::Transaction([&]() -> HRESULT {
      for (const ClassEntry* e = table; e->clsid; ++e) {
        HRESULT hr = UnregisterClassEntry(*e, categories);
        if (FAILED(hr)) return hr;
      }
      return S_OK;
    });
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace ka::frame
