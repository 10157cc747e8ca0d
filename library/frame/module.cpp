#include "library/frame/module.h"

#include "platform/object.h"

namespace ka::frame {

namespace {
// Written at process attach and detach only; atomics because objects on
// other threads read them while loading strings.
std::atomic<HMODULE> g_self{nullptr};
std::atomic<HMODULE> g_resources{nullptr};
}  // namespace

// A cache line of its own: every object of every thread steps it.
alignas(64) constinit std::atomic<LONG> g_moduleLockCount{0};

namespace {

std::atomic<LONG>& ServerLocks() {
  static constinit std::atomic<LONG> locks{0};
  return locks;
}

// The library's objects, lent to the runtime's live object count for as
// long as the library is loaded (static set-up to static tear-down, so
// objects built before attach or linked in without the loader count too).
struct LiveObjectsLent {
  LiveObjectsLent() { AddLiveObjectSource(&source); }
  ~LiveObjectsLent() { RemoveLiveObjectSource(&source); }
  LiveObjectSource source{&LiveLibraryObjects};
} g_lent;

}  // namespace

void LockModule(bool lock) {
  // The module lock count first on locking and last on unlocking, so the
  // difference never shows a lock as an object.
  if (lock) {
    ModuleLockCount().fetch_add(1, std::memory_order_relaxed);
    ServerLocks().fetch_add(1, std::memory_order_relaxed);
  } else {
    ServerLocks().fetch_sub(1, std::memory_order_relaxed);
    ModuleLockCount().fetch_sub(1, std::memory_order_acq_rel);
  }
}

long LiveLibraryObjects() {
  return static_cast<long>(ModuleLockCount().load(std::memory_order_acquire)) -
         static_cast<long>(ServerLocks().load(std::memory_order_acquire));
}

HMODULE ModuleHandle() { return g_self.load(std::memory_order_acquire); }
HMODULE ResourceModule() { return g_resources.load(std::memory_order_acquire); }

void SetModuleHandles(HMODULE self, HMODULE resources) {
  g_self.store(self, std::memory_order_release);
  g_resources.store(resources, std::memory_order_release);
}

std::u16string LoadResourceString(std::uint32_t id) {
  HMODULE resources = ResourceModule();
  if (!resources) return {};
  std::u16string text = LoadModuleString(resources, id);
  // A satellite may translate only part of the table; an id it lacks comes
  // from the built-in table rather than showing as an empty name.
  if (text.empty()) {
    HMODULE self = ModuleHandle();
    if (self && self != resources) text = LoadModuleString(self, id);
  }
  return text;
}

}  // namespace ka::frame
