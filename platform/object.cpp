// Table-driven interface look-up and the live object count.
#include "platform/object.h"

namespace {
std::atomic<long> g_liveObjects{0};
}

namespace ka {

HRESULT FindInterface(void* self, std::span<const InterfaceEntry> table, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  for (const InterfaceEntry& e : table) {
    if (*e.iid == riid) {
      IUnknown* p = e.cast(self);
      p->AddRef();
      *ppv = p;
      return S_OK;
    }
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

long LiveObjectCount() { return g_liveObjects.load(std::memory_order_relaxed); }

void AdjustLiveObjects(long delta) { g_liveObjects.fetch_add(delta, std::memory_order_relaxed); }

}  // namespace ka
