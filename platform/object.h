// Interface tables and the plain object of the runtime.
//
// A class names its interfaces once:
//
//   class Thing : public IFoo, public IBarEx {
//    public:
//     using Interfaces = ka::InterfaceList<IFoo, IBarEx, ka::Alias<IBar, IBarEx>>;
//   };
//
// The list expands into one static table of (identifier, cast) entries and
// one out-of-line routine scans it. Alias<A, B> answers A's identifier with
// the B subobject (a base interface such as IPersist behind IPersistStream).
// IUnknown is answered by whoever owns identity (ComObject below, or the
// library's object base), never by the table.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "platform/com.h"

namespace ka {

struct InterfaceEntry {
  const IID* iid;
  IUnknown* (*cast)(void* self);
};

template <class Answer, class Via>
struct Alias {};

namespace detail {
template <class D, class I>
IUnknown* CastTo(void* self) {
  return static_cast<I*>(static_cast<D*>(self));
}
template <class D, class Item>
struct EntryOf {
  static constexpr InterfaceEntry value{&Item::iid, &CastTo<D, Item>};
};
template <class D, class A, class V>
struct EntryOf<D, Alias<A, V>> {
  static_assert(std::is_base_of_v<A, V>, "alias must name a base interface");
  static constexpr InterfaceEntry value{&A::iid, &CastTo<D, V>};
};
}  // namespace detail

namespace detail {
// The identifier an item answers and the subobject it answers with.
template <class Item>
struct Listed {
  using Answer = Item;
  using Via = Item;
};
template <class A, class V>
struct Listed<Alias<A, V>> {
  using Answer = A;
  using Via = V;
};
}  // namespace detail

template <class... Items>
struct InterfaceList {
  template <class D>
  static std::span<const InterfaceEntry> Table() {
    static constexpr InterfaceEntry table[] = {detail::EntryOf<D, Items>::value...};
    return table;
  }
  // The table's answer for riid, looked up in the class's own code: the
  // identifiers are constants, so each entry is two word comparisons and the
  // cast a fixed offset (no call per entry). Null when the list lacks riid;
  // no reference is added.
  template <class D>
  static IUnknown* Find(D* self, REFIID riid) {
    IUnknown* found = nullptr;
    (void)((riid == detail::Listed<Items>::Answer::iid
                ? (found = static_cast<typename detail::Listed<Items>::Via*>(self), true)
                : false) ||
           ...);
    return found;
  }
  // The first interface of the list; it stands for the object's identity in
  // plain objects.
  template <class D>
  static IUnknown* Primary(D* self) {
    return Table<D>()[0].cast(self);
  }
};

// Scans a table. On a match stores the interface in *ppv, adds a reference
// through it and answers S_OK; otherwise *ppv is null and E_NOINTERFACE.
KA_PLATFORM_API HRESULT FindInterface(void* self, std::span<const InterfaceEntry> table, REFIID riid, void** ppv);

// Live objects, for tests that prove nothing leaked: the ComObject
// instances, counted here, plus the objects of every module that keeps its
// own count (below).
KA_PLATFORM_API long LiveObjectCount();
KA_PLATFORM_API void AdjustLiveObjects(long delta);

// A module whose objects already keep a count of their own (a library's
// module lock count) lends the runtime a reader of it instead of calling
// AdjustLiveObjects for every object: the count is read only when
// LiveObjectCount is asked. The source is the module's own, outlives its
// registration and is registered once; removing it (at unload) folds its
// last answer into the runtime's count, so objects it leaves behind still
// show.
struct LiveObjectSource {
  long (*count)() = nullptr;
  LiveObjectSource* next = nullptr;  // the runtime's
};
KA_PLATFORM_API void AddLiveObjectSource(LiveObjectSource* source);
KA_PLATFORM_API void RemoveLiveObjectSource(LiveObjectSource* source);

// A plain, non-aggregatable object: T lists its interfaces in T::Interfaces.
// The count follows the usual rule: relaxed increment (a new reference can
// only come from an existing one), acquire-release decrement (the last
// release must see every write made through other references before it
// destroys the object).
template <class T>
class ComObject final : public T {
 public:
  template <class... A>
  explicit ComObject(A&&... a) : T(std::forward<A>(a)...) {
    AdjustLiveObjects(1);
  }

  // Every object of the runtime and the host comes through here, so the
  // allocation-failure switch reaches them all.
  static void* operator new(std::size_t n) {
    if (AllocationRefused()) throw std::bad_alloc();
    return ::operator new(n);
  }
  static void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (AllocationRefused()) return nullptr;
    return ::operator new(n, std::nothrow);
  }
  static void operator delete(void* p) noexcept { ::operator delete(p); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IUnknown::iid) {
      IUnknown* p = T::Interfaces::template Primary<ComObject>(this);
      p->AddRef();
      *ppv = p;
      return S_OK;
    }
    return FindInterface(this, T::Interfaces::template Table<ComObject>(), riid, ppv);
  }
  ULONG AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    ULONG n = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
  }

  // New object, answered as interface I with the one reference.
  template <class I, class... A>
  [[nodiscard]] static HRESULT Create(I** out, A&&... a) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* o = new (std::nothrow) ComObject(std::forward<A>(a)...);
    if (!o) return E_OUTOFMEMORY;
    HRESULT hr = o->QueryInterface(I::iid, reinterpret_cast<void**>(out));
    o->Release();
    return hr;
  }

 private:
  ~ComObject() { AdjustLiveObjects(-1); }
  std::atomic<ULONG> count_{1};
};

// Constructs a ComObject<T> and hands it out with its concrete type (for
// code that keeps it, such as a host object filling itself). The pointer is
// to ComObject<T>, whose AddRef and Release are unambiguous even when T
// reaches IUnknown through several interfaces.
template <class T, class... A>
ComPtr<ComObject<T>> MakeObject(A&&... a) {
  return ComPtr<ComObject<T>>::Adopt(new ComObject<T>(std::forward<A>(a)...));
}

// The mark of an object that counts no references (SharedObject below):
// its AddRef and Release do nothing, so a holder may keep it without calling
// them. The mark has no operations; asked for it, such an object answers
// S_OK with its identity. Objects that count answer E_NOINTERFACE, as for
// any identifier they do not know.
struct IUncountedObject : IUnknown {
  KA_IID("5B1E7D2C-93A4-4C61-8F0E-2D7A6B4C9E13");
};

// Whether `object` carries that mark.
inline bool Uncounted(IUnknown* object) {
  void* mark = nullptr;
  return object && SUCCEEDED(object->QueryInterface(IUncountedObject::iid, &mark)) && mark;
}

// One reference to an object that may be uncounted: taken and dropped
// through AddRef and Release only when the object counts them, so that a
// holder of a shared, uncounted instance pays no call for it. The word is
// the pointer, its low bit set for an uncounted object (interface pointers
// are aligned), so the holder is a plain pointer's size.
template <class T>
class MaybeCounted {
 public:
  MaybeCounted() = default;
  MaybeCounted(const MaybeCounted&) = delete;
  MaybeCounted& operator=(const MaybeCounted&) = delete;
  ~MaybeCounted() { Reset(); }

  // Takes over a counted reference.
  MaybeCounted& operator=(ComPtr<T>&& p) {
    Reset();
    word_ = reinterpret_cast<std::uintptr_t>(p.Detach());
    return *this;
  }
  // Keeps an object that counts no references (Uncounted answers true).
  void KeepUncounted(T* p) {
    Reset();
    if (p) word_ = reinterpret_cast<std::uintptr_t>(p) | 1;
  }
  void Reset() {
    const std::uintptr_t w = std::exchange(word_, 0);
    if (w && !(w & 1)) reinterpret_cast<T*>(w)->Release();
  }
  T* Get() const { return reinterpret_cast<T*>(word_ & ~std::uintptr_t{1}); }
  T* operator->() const { return Get(); }
  explicit operator bool() const { return word_ != 0; }
  bool Counted() const { return word_ && !(word_ & 1); }

 private:
  static_assert(alignof(T) > 1);
  std::uintptr_t word_ = 0;
};

// The one process-wide instance of a stateless host service (a message
// builder, the data utilities): every creation answers the same object, so
// a value that owns one costs no allocation and no count. It is never
// destroyed (objects of unloaded modules may still hold it) and is not one
// of the live objects the leak checks count; AddRef and Release count
// nothing.
template <class T>
class SharedObject final : public T {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IUnknown::iid || riid == IUncountedObject::iid) {
      *ppv = T::Interfaces::template Primary<SharedObject>(this);
      return S_OK;
    }
    return FindInterface(this, T::Interfaces::template Table<SharedObject>(), riid, ppv);
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  static SharedObject* Instance() {
    static SharedObject* const one = new SharedObject();
    return one;
  }

 private:
  SharedObject() = default;
  ~SharedObject() = default;
};

// What the runtime's and the host's class factories share: identity, a
// reference count, no server lock; the derived factory says how an
// instance is made (`Make`), and creation failures become statuses here.
template <class Derived>
class CountedFactory : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IUnknown::iid || riid == IClassFactory::iid) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    ULONG n = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete static_cast<Derived*>(this);
    return n;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    try {
      return Derived::Make(riid, ppv);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 protected:
  ~CountedFactory() = default;

 private:
  std::atomic<ULONG> count_{1};
};

// Class factory of a shared service: every instance is SharedObject<T>.
template <class T>
class SharedFactory final : public CountedFactory<SharedFactory<T>> {
 public:
  [[nodiscard]] static HRESULT Make(REFIID riid, void** ppv) {
    return SharedObject<T>::Instance()->QueryInterface(riid, ppv);
  }
};

// Class factory for a plain class, for in-process registration.
template <class T>
class PlainFactory final : public CountedFactory<PlainFactory<T>> {
 public:
  [[nodiscard]] static HRESULT Make(REFIID riid, void** ppv) {
    auto* o = new ComObject<T>();
    HRESULT hr = o->QueryInterface(riid, ppv);
    o->Release();
    return hr;
  }
};

}  // namespace ka
