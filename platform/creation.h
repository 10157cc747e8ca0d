// Object creation by class identifier and component module loading.
//
// CoCreateInstance looks, in this order: the test refusal list; classes
// registered in-process (the host's own); modules already loaded through
// LoadComponentModule; the registry's "CLSID\{..}\InprocServer32" module,
// loaded on first use. A module is dlopen'ed, its DllMain is called with
// DLL_PROCESS_ATTACH, and its DllGetClassObject serves the class.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/com.h"

struct ModuleRecord;
using HMODULE = ModuleRecord*;

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 1;
inline constexpr DWORD CLSCTX_ALL = 0x17;

using DllMainFn = BOOL (*)(HMODULE, DWORD, void*);
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllSimpleFn = HRESULT (*)();

struct IRunnableObject : IUnknown {
  KA_IID("00000126-0000-0000-C000-000000000046");
  virtual HRESULT Run(void* bindContext) = 0;
  virtual BOOL IsRunning() = 0;
};

KA_PLATFORM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD ctx, REFIID riid, void** ppv);
KA_PLATFORM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD ctx, void* reserved, REFIID riid, void** ppv);
// The run-object call: runs objects that answer IRunnableObject; S_OK for others.
KA_PLATFORM_API HRESULT OleRun(IUnknown* object);
// Called by a module's DllMain at attach; later notifications for threads are
// never sent by this loader anyway.
KA_PLATFORM_API BOOL DisableThreadLibraryCalls(HMODULE module);

namespace ka {

// In-process classes (the host's). The factory gains a reference.
KA_PLATFORM_API HRESULT RegisterClassObject(REFCLSID clsid, IClassFactory* factory);
KA_PLATFORM_API HRESULT RevokeClassObject(REFCLSID clsid);

// Modules. LoadComponentModule loads once per path (later calls answer the
// same handle and count the load); FreeComponentModule detaches and unloads
// when the last load is freed.
KA_PLATFORM_API HRESULT LoadComponentModule(const std::string& path, HMODULE* out);
KA_PLATFORM_API HRESULT FreeComponentModule(HMODULE module);
KA_PLATFORM_API void* GetModuleProc(HMODULE module, const char* name);
KA_PLATFORM_API std::string ModuleFileName(HMODULE module);

// Test switch: creation of this class identifier fails with E_FAIL until
// cleared. The environment variable KALMENO_FAIL_CLSID (a comma-separated
// list of identifiers in registry form) does the same for whole processes.
KA_PLATFORM_API void SetCreationFailure(REFCLSID clsid, bool fail);
KA_PLATFORM_API void ClearCreationFailures();
// Whether creation of this class identifier is refused now, by either switch.
KA_PLATFORM_API bool CreationRefused(REFCLSID clsid);
// A number that changes whenever a class is registered or revoked or a
// module is loaded or unloaded: an object kept from an earlier creation is
// still what a creation would answer while the number stays the same.
KA_PLATFORM_API std::uint64_t ClassGeneration();
// Both in one call, for callers that keep a shared instance and check it on
// every use: whether creation of clsid is refused now, and the generation.
KA_PLATFORM_API bool CreationRefused(REFCLSID clsid, std::uint64_t* generation);
// The same for up to 32 classes in one look at both switches (an object
// that takes two shared services on every construction asks once): bit i
// of the answer is CreationRefused(*clsids[i]).
KA_PLATFORM_API std::uint32_t CreationRefusedMask(const CLSID* const* clsids, std::size_t count,
                                                  std::uint64_t* generation);

namespace detail {
// What a creation looks at to know that nothing is refused, read in line.
// The key of an environment snapshot: the environment table it was read
// from and where KALMENO_FAIL_CLSID stood in it (or how long the table was
// and its last entry, when the variable was absent), and whether the
// snapshot names no identifier. A key describes the environment as it is
// while the table and those entries are unchanged.
struct RefusalKey {
  char** table = nullptr;
  std::ptrdiff_t index = -1;
  const char* entry = nullptr;
  std::size_t count = 0;
  const char* last = nullptr;
  bool refusesNothing = false;
  bool Current(char** e) const {
    if (e != table) return false;
    if (!e) return true;
    if (index >= 0) return e[index] == entry;
    return e[count] == nullptr && (count == 0 || e[count - 1] == last);
  }
};
// The last snapshot published (null before the first creation), how many
// identifiers SetCreationFailure refuses, and ClassGeneration's number.
extern KA_PLATFORM_API std::atomic<const RefusalKey*> g_refusalKey;
extern KA_PLATFORM_API std::atomic<std::size_t> g_refusedBySwitch;
extern KA_PLATFORM_API std::atomic<std::uint64_t> g_classGeneration;
}  // namespace detail

// True when creation of no class identifier is refused now (the usual
// case), with the generation as CreationRefusedMask answers it: two loads
// and a look at the environment table, no call. False says only that this
// look cannot tell; CreationRefusedMask then answers.
inline bool NothingRefused(std::uint64_t* generation) {
  *generation = detail::g_classGeneration.load(std::memory_order_acquire);
  if (detail::g_refusedBySwitch.load(std::memory_order_acquire) != 0) return false;
  const detail::RefusalKey* key = detail::g_refusalKey.load(std::memory_order_acquire);
  return key && key->refusesNothing && key->Current(environ);
}

// Create, run, ask for T: the three steps the library takes for every host
// object; any failing step means not made (the pointer stays empty).
template <class T>
[[nodiscard]] HRESULT CreateAndRun(REFCLSID clsid, ComPtr<T>* out) {
  out->Reset();
  ComPtr<IUnknown> unk;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, unk.PutVoid());
  if (FAILED(hr)) return hr;
  hr = OleRun(unk.Get());
  if (FAILED(hr)) return hr;
  return unk.As(out);
}

// Objects a thread keeps for its own reuse (the library's tokenizer: made
// through the creation service once, then started again for every text).
// A slot holds one reference and the class generation the object was made
// under; the runtime releases what a slot holds when the thread ends. An
// object in a slot is not one of the live objects the leak checks count:
// it belongs to no caller. `which` is below kThreadKeptSlots.
inline constexpr std::size_t kThreadKeptSlots = 4;
// The object in the calling thread's slot, or null when the slot is empty or
// its object was made under another class generation (then it is released).
KA_PLATFORM_API IUnknown* ThreadKept(std::size_t which, std::uint64_t generation);
// Puts `object` (a reference is added) into the calling thread's slot,
// releasing what it held.
KA_PLATFORM_API void KeepForThread(std::size_t which, IUnknown* object, std::uint64_t generation);

// 32-bit identifier of the calling thread.
KA_PLATFORM_API std::uint32_t CurrentThreadId();

// Writes a line to standard error when KALMENO_TRACE is set.
KA_PLATFORM_API void Trace(const std::string& line);

}  // namespace ka
