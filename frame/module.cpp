#include "frame/module.h"

namespace ka::frame {

namespace {
// Written at process attach and detach only; atomics because objects on
// other threads read them while loading strings.
std::atomic<HMODULE> g_self{nullptr};
std::atomic<HMODULE> g_resources{nullptr};
}  // namespace

std::atomic<LONG>& ModuleLockCount() {
  // Constant-initialized, so objects built during static initialization
  // (before anything else in this file) can count themselves.
  static constinit std::atomic<LONG> count{0};
  return count;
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
