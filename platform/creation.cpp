// Object creation by class identifier, component module loading and the
// small process services that go with them (thread id, trace).
#include "platform/creation.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/internal.h"
#include "platform/object.h"
#include "platform/registry.h"

extern char** environ;

namespace ka::detail {
constinit std::atomic<const RefusalKey*> g_refusalKey{nullptr};
constinit std::atomic<std::size_t> g_refusedBySwitch{0};
constinit std::atomic<std::uint64_t> g_classGeneration{1};
}  // namespace ka::detail

namespace {

// Tables live for the whole process and are never destroyed: a static
// destructor at exit would release factories of modules that may already be
// gone, and other threads may still create objects.
struct Classes {
  std::mutex m;
  std::unordered_map<CLSID, IClassFactory*, ka::GuidHash> map;
  std::unordered_set<CLSID, ka::GuidHash> refused;
};
Classes& ClassTable() {
  static auto* t = new Classes;
  return *t;
}

struct Modules {
  // Held across loading and unloading, including the module's entry
  // point, which may itself load modules or create objects.
  std::recursive_mutex load;
  std::vector<HMODULE> loaded;  // in load order; guarded by load
  // Leaf lock for the set of valid handles.
  std::mutex liveMutex;
  std::unordered_set<HMODULE> live;
};
Modules& ModuleTable() {
  static auto* t = new Modules;
  return *t;
}

// Whether any identifier was refused through SetCreationFailure: most
// processes never refuse one, and their creations then take no lock here.
std::atomic<std::size_t>& RefusedCount() { return ka::detail::g_refusedBySwitch; }

// Changes with every registration, revocation and module load or unload, so
// that callers keeping objects they created can tell when a class may now
// be served by someone else.
std::atomic<std::uint64_t>& Generation() { return ka::detail::g_classGeneration; }
void NextGeneration() { Generation().fetch_add(1, std::memory_order_acq_rel); }

// The identifiers KALMENO_FAIL_CLSID names, read from the environment once
// and again only when the environment changed where it matters. Tests may
// set the variable while the process runs, so the snapshot is checked on
// every creation, but by a few pointer comparisons instead of a search:
// setting a variable that exists replaces its entry's pointer; removing one
// moves the entries after it; adding one appends it after the last entry or
// moves the whole table. A snapshot never changes once published; a newer
// one replaces it, and the old stays (environments change a handful of
// times in a test run, never in a real one), so that readers need no lock.
struct EnvironmentRefusals : ka::detail::RefusalKey {
  bool valid = false;
  std::vector<GUID> ids;
  const EnvironmentRefusals* previous = nullptr;  // kept reachable, never freed

  bool Current() const { return valid && RefusalKey::Current(environ); }

  void Read() {
    valid = false;
    ids.clear();
    table = environ;
    index = -1;
    entry = last = nullptr;
    count = 0;
    static constexpr std::string_view kName = "KALMENO_FAIL_CLSID=";
    if (table) {
      for (; table[count]; ++count)
        if (index < 0 && std::string_view(table[count]).starts_with(kName)) {
          index = static_cast<std::ptrdiff_t>(count);
          entry = table[count];
        }
      if (count) last = table[count - 1];
    }
    if (entry) Parse(std::string_view(entry).substr(kName.size()));
    refusesNothing = ids.empty();
    valid = true;
  }

  void Parse(std::string_view list) {
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t comma = list.find(',', start);
      if (comma == std::string_view::npos) comma = list.size();
      std::string_view item = list.substr(start, comma - start);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      GUID g;
      if (!item.empty() && ka::GuidFromString(item, &g)) ids.push_back(g);
      start = comma + 1;
    }
  }
};

std::atomic<const EnvironmentRefusals*>& PublishedRefusals() {
  static std::atomic<const EnvironmentRefusals*> p{nullptr};
  return p;
}

// A snapshot of the environment as it is now, published (the first time,
// and whenever the environment moved). Out of line: every creation checks
// the snapshot, almost none replaces it.
[[gnu::noinline]] const EnvironmentRefusals* RefreshRefusals(const EnvironmentRefusals* refusals) {
  while (!refusals || !refusals->Current()) {
    auto* fresh = new EnvironmentRefusals;
    fresh->Read();
    fresh->previous = refusals;
    // Another thread may have published first: then its snapshot is
    // looked at instead, and this one was never seen.
    if (PublishedRefusals().compare_exchange_strong(refusals, fresh, std::memory_order_acq_rel,
                                                    std::memory_order_acquire)) {
      // The in-line check's key: any published snapshot will do, as it is
      // trusted only while it still describes the environment.
      ka::detail::g_refusalKey.store(fresh, std::memory_order_release);
      return fresh;
    }
    delete fresh;
  }
  return refusals;
}

// The snapshot of the environment as it is now.
const EnvironmentRefusals* CurrentRefusals() {
  const EnvironmentRefusals* refusals = PublishedRefusals().load(std::memory_order_acquire);
  if (!refusals || !refusals->Current()) refusals = RefreshRefusals(refusals);
  return refusals;
}

bool Listed(const EnvironmentRefusals* refusals, REFCLSID clsid) {
  for (const GUID& g : refusals->ids)
    if (g == clsid) return true;
  return false;
}

bool RefusedByEnvironment(REFCLSID clsid) { return Listed(CurrentRefusals(), clsid); }

[[gnu::noinline]] bool RefusedBySwitch(REFCLSID clsid) {
  Classes& c = ClassTable();
  std::lock_guard g(c.m);
  return c.refused.count(clsid) != 0;
}

bool Refused(REFCLSID clsid) {
  if (RefusedCount().load(std::memory_order_acquire) != 0 && RefusedBySwitch(clsid)) return true;
  return RefusedByEnvironment(clsid);
}

[[nodiscard]] HRESULT FromModule(HMODULE m, REFCLSID clsid, ka::ComPtr<IClassFactory>* out) {
  return m->getClassObject(clsid, IClassFactory::iid, out->PutVoid());
}

// The factory for a class, by the order the header gives.
[[nodiscard]] HRESULT FindFactory(REFCLSID clsid, ka::ComPtr<IClassFactory>* out) {
  if (Refused(clsid)) {
    ka::Trace("creation of " + ka::GuidToString(clsid) + " refused");
    return E_FAIL;
  }
  {
    Classes& c = ClassTable();
    std::lock_guard g(c.m);
    auto it = c.map.find(clsid);
    if (it != c.map.end()) {
      *out = it->second;
      return S_OK;
    }
  }
  std::vector<HMODULE> loaded;
  {
    Modules& t = ModuleTable();
    std::lock_guard g(t.load);
    loaded = t.loaded;
  }
  for (HMODULE m : loaded) {
    HRESULT hr = FromModule(m, clsid, out);
    if (SUCCEEDED(hr) && *out) return S_OK;
    out->Reset();
    if (hr != CLASS_E_CLASSNOTAVAILABLE && FAILED(hr)) return hr;
  }
  std::string path;
  HRESULT hr = ka::registry::GetValue("CLSID\\" + ka::GuidToString(clsid) + "\\InprocServer32", "", &path);
  if (hr == REGDB_E_KEYMISSING || (SUCCEEDED(hr) && path.empty())) return REGDB_E_CLASSNOTREG;
  if (FAILED(hr)) return hr;
  // A registered module stays loaded for the rest of the process; a second
  // look-up through the registry finds it among the loaded ones and takes
  // no further count.
  HMODULE m = nullptr;
  char canonical[PATH_MAX];
  if (::realpath(path.c_str(), canonical)) {
    Modules& t = ModuleTable();
    std::lock_guard g(t.load);
    for (HMODULE known : t.loaded)
      if (known->path == canonical) m = known;
  }
  if (!m) {
    hr = ka::LoadComponentModule(path, &m);
    if (FAILED(hr)) return hr;
  }
  hr = FromModule(m, clsid, out);
  if (FAILED(hr)) out->Reset();
  return SUCCEEDED(hr) && *out ? S_OK : (FAILED(hr) ? hr : E_FAIL);
}

}  // namespace

namespace ka::detail {

bool IsLiveModule(HMODULE m) {
  if (!m) return false;
  Modules& t = ModuleTable();
  std::lock_guard g(t.liveMutex);
  return t.live.count(m) != 0;
}
void AddLiveModule(HMODULE m) {
  Modules& t = ModuleTable();
  std::lock_guard g(t.liveMutex);
  t.live.insert(m);
}
void RemoveLiveModule(HMODULE m) {
  Modules& t = ModuleTable();
  std::lock_guard g(t.liveMutex);
  t.live.erase(m);
}

}  // namespace ka::detail

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && riid != IUnknown::iid) return CLASS_E_NOAGGREGATION;
  try {
    ka::ComPtr<IClassFactory> f;
    HRESULT hr = FindFactory(clsid, &f);
    if (FAILED(hr)) return hr;
    hr = f->CreateInstance(outer, riid, ppv);
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD, void*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  try {
    ka::ComPtr<IClassFactory> f;
    HRESULT hr = FindFactory(clsid, &f);
    if (FAILED(hr)) return hr;
    return f->QueryInterface(riid, ppv);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT OleRun(IUnknown* object) {
  if (!object) return E_INVALIDARG;
  ka::ComPtr<IRunnableObject> r = ka::QueryAs<IRunnableObject>(object);
  return r ? r->Run(nullptr) : S_OK;
}

BOOL DisableThreadLibraryCalls(HMODULE module) {
  // This loader never sends thread notifications; the flag is only kept.
  if (ka::detail::IsLiveModule(module)) module->threadCallsDisabled = true;
  return 1;
}

namespace ka {

HRESULT RegisterClassObject(REFCLSID clsid, IClassFactory* factory) {
  if (!factory) return E_INVALIDARG;
  IClassFactory* old = nullptr;
  try {
    Classes& c = ClassTable();
    std::lock_guard g(c.m);
    factory->AddRef();
    auto [it, fresh] = c.map.emplace(clsid, factory);
    if (!fresh) {
      old = it->second;
      it->second = factory;
    }
  } catch (...) {
    factory->Release();
    return E_OUTOFMEMORY;
  }
  NextGeneration();
  if (old) old->Release();  // outside the lock: it may run the factory's destructor
  return S_OK;
}

HRESULT RevokeClassObject(REFCLSID clsid) {
  IClassFactory* old = nullptr;
  {
    Classes& c = ClassTable();
    std::lock_guard g(c.m);
    auto it = c.map.find(clsid);
    if (it == c.map.end()) return E_INVALIDARG;
    old = it->second;
    c.map.erase(it);
  }
  NextGeneration();
  old->Release();
  return S_OK;
}

HRESULT LoadComponentModule(const std::string& path, HMODULE* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (path.empty()) return E_INVALIDARG;
  try {
    char buf[PATH_MAX];
    std::string canonical = ::realpath(path.c_str(), buf) ? std::string(buf) : path;
    Modules& t = ModuleTable();
    std::lock_guard g(t.load);
    for (HMODULE m : t.loaded)
      if (m->path == canonical) {
        ++m->count;
        *out = m;
        return S_OK;
      }
    errno = 0;
    void* dl = ::dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
      const int error = errno;
      const char* err = ::dlerror();
      // A module the loader had no memory for is no missing module: the
      // failure is counted like any other allocation's, so that work that
      // goes on without the module does not pass for whole. (The loader's
      // words for it: "cannot allocate ...", "out of memory", "cannot
      // create shared object descriptor", "cannot create searchlist".)
      if (error == ENOMEM ||
          (err && (std::strstr(err, "allocate") || std::strstr(err, "memory") || std::strstr(err, "cannot create")))) {
        NoteAllocationFailure();
        return E_OUTOFMEMORY;
      }
      Trace("cannot load " + canonical + ": " + (err ? err : "unknown error"));
      return CO_E_DLLNOTFOUND;
    }
    // A name found through the library path, or another link to a loaded
    // file, reaches an object already loaded: that is the same module.
    for (HMODULE m : t.loaded)
      if (m->dl == dl) {
        ::dlclose(dl);
        ++m->count;
        *out = m;
        return S_OK;
      }
    if (canonical.find('/') == std::string::npos) {
      link_map* lm = nullptr;
      if (::dlinfo(dl, RTLD_DI_LINKMAP, &lm) == 0 && lm && lm->l_name && *lm->l_name) canonical = lm->l_name;
    }
    auto entry = reinterpret_cast<DllGetClassObjectFn>(::dlsym(dl, "DllGetClassObject"));
    if (!entry) {
      Trace(canonical + " has no DllGetClassObject");
      ::dlclose(dl);
      return CO_E_ERRORINDLL;
    }
    auto rec = std::make_unique<ModuleRecord>();
    rec->path = canonical;
    rec->dl = dl;
    rec->count = 1;
    rec->getClassObject = entry;
    rec->main = reinterpret_cast<DllMainFn>(::dlsym(dl, "DllMain"));
    HMODULE m = rec.get();
    detail::AddLiveModule(m);  // the entry point may already ask about its handle
    BOOL attached = 1;
    if (m->main) {
      try {
        attached = m->main(m, DLL_PROCESS_ATTACH, nullptr);
      } catch (...) {
        attached = 0;
      }
    }
    if (!attached) {
      Trace(canonical + " refused to attach");
      detail::RemoveLiveModule(m);
      ::dlclose(dl);
      return CO_E_ERRORINDLL;
    }
    t.loaded.push_back(m);
    rec.release();
    NextGeneration();
    Trace("loaded " + canonical);
    *out = m;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT FreeComponentModule(HMODULE module) {
  Modules& t = ModuleTable();
  std::lock_guard g(t.load);
  if (!detail::IsLiveModule(module) || module->kind != ModuleRecord::Kind::Component) return E_INVALIDARG;
  if (--module->count > 0) return S_OK;
  std::erase(t.loaded, module);
  NextGeneration();
  if (module->main) {
    try {
      module->main(module, DLL_PROCESS_DETACH, nullptr);
    } catch (...) {
    }
  }
  detail::RemoveLiveModule(module);
  ::dlclose(module->dl);
  try {
    Trace("unloaded " + module->path);
  } catch (...) {
  }
  delete module;
  return S_OK;
}

void* GetModuleProc(HMODULE module, const char* name) {
  if (!name || !detail::IsLiveModule(module) || !module->dl) return nullptr;
  return ::dlsym(module->dl, name);
}

std::string ModuleFileName(HMODULE module) {
  if (!detail::IsLiveModule(module)) return {};
  return module->path;
}

void SetCreationFailure(REFCLSID clsid, bool fail) {
  Classes& c = ClassTable();
  std::lock_guard g(c.m);
  try {
    if (fail)
      c.refused.insert(clsid);
    else
      c.refused.erase(clsid);
  } catch (...) {
  }
  RefusedCount().store(c.refused.size(), std::memory_order_release);
}

void ClearCreationFailures() {
  Classes& c = ClassTable();
  std::lock_guard g(c.m);
  c.refused.clear();
  RefusedCount().store(0, std::memory_order_release);
}

bool CreationRefused(REFCLSID clsid) {
  try {
    return Refused(clsid);
  } catch (...) {
    return false;
  }
}

std::uint64_t ClassGeneration() { return Generation().load(std::memory_order_acquire); }

bool CreationRefused(REFCLSID clsid, std::uint64_t* generation) {
  *generation = Generation().load(std::memory_order_acquire);
  try {
    return Refused(clsid);
  } catch (...) {
    return false;
  }
}

std::uint32_t CreationRefusedMask(const CLSID* const* clsids, std::size_t count, std::uint64_t* generation) {
  *generation = Generation().load(std::memory_order_acquire);
  const bool switched = RefusedCount().load(std::memory_order_acquire) != 0;
  const EnvironmentRefusals* environment = nullptr;
  try {
    environment = CurrentRefusals();
  } catch (...) {
    // As CreationRefused: a snapshot that cannot be made refuses nothing.
  }
  // Nothing is refused anywhere: the usual case.
  if (!switched && (!environment || environment->ids.empty())) return 0;
  std::uint32_t refused = 0;
  count = std::min<std::size_t>(count, 32);
  for (std::size_t i = 0; i < count; ++i) {
    bool no = false;
    try {
      no = (switched && RefusedBySwitch(*clsids[i])) || (environment && Listed(environment, *clsids[i]));
    } catch (...) {
      no = false;
    }
    if (no) refused |= std::uint32_t{1} << i;
  }
  return refused;
}

namespace {

// What a thread keeps. Released at the thread's end; the live object
// count, which left the objects out while they were kept, takes them back
// first so that their destruction balances it. The slots are plain
// thread storage with nothing to destroy, and their release at the
// thread's end is a thread key's: a thread_local with a destructor would
// have the C library register it at its first use, which aborts the
// process when that registration finds no memory.
struct KeptSlot {
  IUnknown* object = nullptr;
  std::uint64_t generation = 0;
};
thread_local KeptSlot t_kept[kThreadKeptSlots];

void DropKept(KeptSlot& s) {
  if (!s.object) return;
  IUnknown* object = s.object;
  s.object = nullptr;
  AdjustLiveObjects(1);
  object->Release();
}

void ReleaseKept(void* slots) {
  for (std::size_t i = 0; i < kThreadKeptSlots; ++i) DropKept(static_cast<KeptSlot*>(slots)[i]);
}

struct KeptKey {
  pthread_key_t key{};
  bool made = false;
  KeptKey() { made = ::pthread_key_create(&key, &ReleaseKept) == 0; }
};
KeptKey& TheKeptKey() {
  static KeptKey k;
  return k;
}

}  // namespace

IUnknown* ThreadKept(std::size_t which, std::uint64_t generation) {
  if (which >= kThreadKeptSlots) return nullptr;
  KeptSlot& s = t_kept[which];
  if (s.object && s.generation != generation) DropKept(s);
  return s.object;
}

void KeepForThread(std::size_t which, IUnknown* object, std::uint64_t generation) {
  if (which >= kThreadKeptSlots) return;
  KeptSlot& s = t_kept[which];
  DropKept(s);
  if (!object) return;
  // Kept only where the thread's end will release it: without the key (or
  // the memory to set it) the object is simply not kept.
  KeptKey& k = TheKeptKey();
  if (!k.made) return;
  if (::pthread_getspecific(k.key) != t_kept && ::pthread_setspecific(k.key, t_kept) != 0) return;
  object->AddRef();
  AdjustLiveObjects(-1);
  s.object = object;
  s.generation = generation;
}

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::gettid()); }

void Trace(const std::string& line) {
  const char* v = std::getenv("KALMENO_TRACE");
  if (!v || !*v || std::string_view(v) == "0") return;
  try {
    std::string text = "kalmeno: " + line + "\n";
    // One write, so lines from several threads do not interleave.
    ssize_t n = ::write(2, text.data(), text.size());
    (void)n;
  } catch (...) {
  }
}

}  // namespace ka
