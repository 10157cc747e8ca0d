// Table-driven interface look-up and the live object count.
#include "platform/object.h"

#include <mutex>

namespace {
std::atomic<long> g_liveObjects{0};
// Registered sources, newest first. Constant-initialized and trivially
// destroyed, so modules may register during static initialization and
// leave during process exit in any order.
std::mutex g_sourcesMutex;
ka::LiveObjectSource* g_sources = nullptr;
}  // namespace

namespace ka {

[[nodiscard]] HRESULT FindInterface(void* self, std::span<const InterfaceEntry> table, REFIID riid, void** ppv) {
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

long LiveObjectCount() {
  std::lock_guard lock(g_sourcesMutex);
  long n = g_liveObjects.load(std::memory_order_relaxed);
  for (const LiveObjectSource* s = g_sources; s; s = s->next) n += s->count();
  return n;
}

void AddLiveObjectSource(LiveObjectSource* source) {
  if (!source || !source->count) return;
  std::lock_guard lock(g_sourcesMutex);
  for (const LiveObjectSource* s = g_sources; s; s = s->next)
    if (s == source) return;
  source->next = g_sources;
  g_sources = source;
}

void RemoveLiveObjectSource(LiveObjectSource* source) {
  std::lock_guard lock(g_sourcesMutex);
  for (LiveObjectSource** link = &g_sources; *link; link = &(*link)->next) {
    if (*link != source) continue;
    *link = source->next;
    source->next = nullptr;
    g_liveObjects.fetch_add(source->count(), std::memory_order_relaxed);
    return;
  }
}

void AdjustLiveObjects(long delta) { g_liveObjects.fetch_add(delta, std::memory_order_relaxed); }

}  // namespace ka
