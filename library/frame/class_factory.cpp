#include "library/frame/class_factory.h"

#include <new>

#include "library/frame/module.h"
#include "platform/creation.h"

namespace ka::frame {

// ---- ClassFactory ----------------------------------------------------------

HRESULT ClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IUnknown::iid || riid == IClassFactory::iid) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// Relaxed increment: a new reference is only ever made from an existing one.
ULONG ClassFactory::AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

// Acquire-release decrement: the last release must see every earlier use.
ULONG ClassFactory::Release() {
  ULONG n = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) delete this;
  return n;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (!create_) {
    *ppv = nullptr;
    return E_FAIL;
  }
  // The creation function checks and clears the out pointer first and
  // already translates exceptions; this guard keeps the promise for any
  // that slips through.
  try {
    return create_(outer, riid, ppv);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT ClassFactory::LockServer(BOOL lock) {
  LockModule(lock != 0);
  return S_OK;
}

// ---- The per-thread instance map ---------------------------------------------

SingletonClassFactory::InstanceMap::~InstanceMap() {
  for (Node*& head : buckets_) {
    while (Node* n = head) {
      head = n->next;
      delete n;
    }
  }
}

SingletonClassFactory::Node* SingletonClassFactory::InstanceMap::Find(std::uint32_t threadId) const {
  const std::uint32_t hash = Hash(threadId);
  for (Node* n = buckets_[Bucket(threadId)]; n && n->hash <= hash; n = n->next)
    if (n->threadId == threadId) return n;
  return nullptr;
}

SingletonClassFactory::Holder SingletonClassFactory::InstanceMap::Insert(Node* node) {
  node->hash = Hash(node->threadId);
  if (Node* existing = Find(node->threadId)) {
    Holder replaced = existing->holder;
    existing->holder = node->holder;
    delete node;
    return replaced;
  }
  // Before the first node with a greater hash, so the bucket stays sorted.
  Node** link = &buckets_[Bucket(node->threadId)];
  while (*link && (*link)->hash <= node->hash) link = &(*link)->next;
  node->next = *link;
  *link = node;
  ++count_;
  return {};
}

SingletonClassFactory::Holder SingletonClassFactory::InstanceMap::Remove(std::uint32_t threadId) {
  const std::uint32_t hash = Hash(threadId);
  for (Node** link = &buckets_[Bucket(threadId)]; *link && (*link)->hash <= hash; link = &(*link)->next) {
    Node* n = *link;
    if (n->threadId != threadId) continue;
    *link = n->next;
    Holder holder = n->holder;
    delete n;
    --count_;
    return holder;
  }
  return {};
}

SingletonClassFactory::Node* SingletonClassFactory::InstanceMap::TakeAll() {
  Node* all = nullptr;
  for (Node*& head : buckets_) {
    while (Node* n = head) {
      head = n->next;
      n->next = all;
      all = n;
    }
  }
  count_ = 0;
  return all;
}

// ---- SingletonClassFactory ---------------------------------------------------

namespace {

// The current reference count of an object, read through its identity:
// AddRef and Release answer the count they leave. The pair never destroys
// the object because the caller holds a reference of its own (the map's),
// and every count it reads is one the object really had.
ULONG CurrentCount(IUnknown* identity) {
  ULONG withOurs = identity->AddRef();
  identity->Release();
  return withOurs - 1;
}

}  // namespace

HRESULT SingletonClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (ppv && riid == ISingleton::iid) {
    *ppv = static_cast<ISingleton*>(this);
    AddRef();
    return S_OK;
  }
  return ClassFactory::QueryInterface(riid, ppv);
}

HRESULT SingletonClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  std::unique_lock guard(lock_);
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!create_) return E_FAIL;
  const std::uint32_t threadId = CurrentThreadId();
  if (Node* n = map_.Find(threadId)) return n->holder.object->QueryInterface(riid, ppv);

  // The node is made first so that, once the caller holds the object, the
  // map can always take it.
  Node* node = new (std::nothrow) Node{threadId, {}, nullptr, 0};
  if (!node) return E_OUTOFMEMORY;
  IUnknown* object = nullptr;
  HRESULT hr;
  try {
    hr = create_(nullptr, IUnknown::iid, reinterpret_cast<void**>(&object));
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
    hr = E_FAIL;
  }
  if (FAILED(hr) || !object) {
    delete node;
    return FAILED(hr) ? hr : E_FAIL;
  }
  node->holder = {object, CurrentCount(object)};
  hr = object->QueryInterface(riid, ppv);
  if (FAILED(hr)) {
    delete node;
    object->Release();
    return hr;
  }
  Holder replaced = map_.Insert(node);
  guard.unlock();
  if (replaced.object) replaced.object->Release();
  return hr;
}

HRESULT SingletonClassFactory::ReleaseUnusedInstance() {
  Holder unused;
  {
    std::lock_guard guard(lock_);
    const std::uint32_t threadId = CurrentThreadId();
    Node* n = map_.Find(threadId);
    if (!n || CurrentCount(n->holder.object) != n->holder.snapshot) return S_OK;
    unused = map_.Remove(threadId);
  }
  // Outside the lock: the object's destruction may reach back into the
  // library.
  if (unused.object) unused.object->Release();
  return S_OK;
}

SingletonClassFactory::~SingletonClassFactory() {
  ReleaseUnusedInstance();
  // Instances of other threads, and a calling thread's instance still in
  // use, are released too: at unload nothing may stay behind.
  Node* rest;
  {
    std::lock_guard guard(lock_);
    rest = map_.TakeAll();
  }
  while (Node* n = rest) {
    rest = n->next;
    if (n->holder.object) n->holder.object->Release();
    delete n;
  }
}

}  // namespace ka::frame
