#include "library/frame/class_table.h"

#include <new>

#include "framework/host_clsids.h"
#include "interfaces/kalmeno_ids.h"
#include "library/frame/class_factory.h"
#include "platform/creation.h"

namespace ka::frame {

namespace {

struct ClassInfo {
  const CLSID* clsid;
  const char16_t* name;
  CreateFn create;  // null when the class is not part of this build
  IClassFactory* (*factory)();
  bool singleton;
};

// The weak creation functions resolve to null for classes this build lacks,
// so this list needs no upkeep of its own.
#define KA_CLASS_INFO(name, singleton) {&CLSID_##name, u"" #name, &KaCreate_##name, &KaFactory_##name, singleton},
const ClassInfo kClasses[] = {KA_CLASS_LIST(KA_CLASS_INFO)};
#undef KA_CLASS_INFO

constexpr std::size_t kClassCount = sizeof kClasses / sizeof kClasses[0];
static_assert(kClassCount == 44, "the library serves 44 classes");

// The data type factory is listed under the host's categories so that the
// host finds it among the factories that make data types by name.
const CATID* const kDataTypeFactoryCategories[] = {&CATID_GPDataTypeFactories, &CATID_GPDataTypes};

// Zero-initialized before any constructor runs, so the table reads as empty
// (just the terminating entry) until it is built.
ClassEntry g_table[kClassCount + 1];

void BuildTable() {
  std::size_t n = 0;
  for (const ClassInfo& c : kClasses) {
    if (!c.create) continue;
    IClassFactory* factory = c.singleton
                                 ? static_cast<IClassFactory*>(new (std::nothrow) SingletonClassFactory(c.create))
                             : c.factory ? c.factory()
                                         : new (std::nothrow) ClassFactory(c.create);
    // A class without a factory cannot be served; it is left out rather than
    // listed with nothing behind it.
    if (!factory) continue;
    ClassEntry& e = g_table[n++];
    e = ClassEntry{};
    e.clsid = c.clsid;
    e.name = c.name;
    e.factory = factory;
    e.singleton = c.singleton ? 1 : 0;
    if (c.clsid == &CLSID_GPKaDataTypeFactory) {
      for (std::size_t i = 0; i < std::size(kDataTypeFactoryCategories); ++i)
        e.categories[i] = kDataTypeFactoryCategories[i];
    }
  }
  if (n) Trace("class table built with " + std::to_string(n) + " classes");
}

void ClearTable() {
  for (ClassEntry& e : g_table) {
    if (e.factory) e.factory->Release();
    e = ClassEntry{};
  }
}

// Builds the table when the module is loaded (static initialization runs
// before the loader calls DllMain) and clears it when the module is
// unloaded, releasing every factory and with them the singleton instances.
struct TableLifetime {
  TableLifetime() { BuildTable(); }
  ~TableLifetime() { ClearTable(); }
  TableLifetime(const TableLifetime&) = delete;
  TableLifetime& operator=(const TableLifetime&) = delete;
};
TableLifetime g_tableLifetime;

}  // namespace

const ClassEntry* ClassTable() { return g_table; }

CreateFn FindCreateFunction(std::u16string_view name) {
  for (const ClassInfo& c : kClasses)
    if (name == c.name) return c.create;
  return nullptr;
}

}  // namespace ka::frame
