// The class table: one entry per class built into this module, in the
// order of library/frame/class_list.h, ended by an empty entry.
#pragma once

#include "library/frame/class_list.h"
#include "library/frame/unknown.h"

namespace ka::frame {

using CreateFn = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

struct ClassEntry {
  const CLSID* clsid;  // null in the terminating entry
  const char16_t* name;
  IClassFactory* factory;  // one counted reference, owned by the entry
  const CATID* categories[5];
  std::int32_t singleton;
  const CLSID* errorLookupClass;  // none in this library
  std::int32_t threadingModel;    // 0 Apartment, 1 Free, 2 Both
  std::int32_t categoryOnly;
};

// The table (built when the module is loaded, read-only afterwards).
const ClassEntry* ClassTable();

// Creation function of a class by name, or null when the class is not part
// of this build. Used by the table and by tests.
CreateFn FindCreateFunction(std::u16string_view name);

}  // namespace ka::frame

// Creation functions are declared weak so that the table can list the
// classes that exist in this build without a second list to keep in step.
// Each also has a maker of its own factory (ClassFactoryOf), which the table
// uses for classes that keep no per-thread instance.
#define KA_DECLARE_CREATE(name, singleton)                                                                   \
  extern "C" __attribute__((weak, visibility("hidden"))) HRESULT KaCreate_##name(IUnknown*, REFIID, void**); \
  extern "C" __attribute__((weak, visibility("hidden"))) IClassFactory* KaFactory_##name();
KA_CLASS_LIST(KA_DECLARE_CREATE)
#undef KA_DECLARE_CREATE

// In the class's source file: KA_DEFINE_CLASS(GPKaCellSize, GPKaCellSize);
#define KA_DEFINE_CLASS(name, Type)                                                                                    \
  extern "C" __attribute__((visibility("hidden"))) HRESULT KaCreate_##name(IUnknown* outer, REFIID riid, void** ppv) { \
    return ::ka::frame::Object<Type>::Create(outer, riid, ppv);                                                        \
  }                                                                                                                    \
  extern "C" __attribute__((visibility("hidden"))) IClassFactory* KaFactory_##name() {                                 \
    return new (std::nothrow)::ka::frame::ClassFactoryOf<Type>(&KaCreate_##name);                                      \
  }

// The factories the macro above names (after CreateFn, which they use).
#include "library/frame/class_factory.h"  // IWYU pragma: export
