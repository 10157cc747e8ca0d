// The object base of every library class: a controlling identity that
// supports aggregation, the atomic reference count, the module lock count,
// class name and identifier, the two tear-offs (IClassID and
// ISupportErrorInfo) and error reporting.
//
// A class derives from Unknown and its interfaces, names them once, and is
// instantiated as Object<Class>:
//
//   class GPKaThing : public Unknown, public GPValue, public IGPKaThing {
//    public:
//     static constexpr const CLSID& kClsid = CLSID_GPKaThing;
//     static constexpr char16_t kClassName[] = u"GPKaThing";
//     using Interfaces = InterfaceList<IGPKaThing, IGPValue, ...>;
//   };
//
// Object<T> supplies the delegating IUnknown of every interface (forwarding
// to the outer unknown) and the generated InternalQueryInterface.
#pragma once

#include <atomic>
#include <new>

#include "interfaces/object_interfaces.h"
#include "library/frame/module.h"
#include "platform/object.h"

namespace ka::frame {

class UnknownErrorBase {
 public:
  // Source named by error objects, or none. Only one class names one.
  virtual const char16_t* GetErrorSource() { return nullptr; }
  virtual const char16_t* GetErrorHelpFile() { return nullptr; }

  // Posts an error object for the calling thread whose description is the
  // resource string `messageId`; posts nothing when that string is empty or
  // no error object can be made. Answers `status` unchanged in every case.
  [[nodiscard]] HRESULT ReportError(HRESULT status, std::uint32_t messageId);

 protected:
  virtual ~UnknownErrorBase() = default;
  // Identifier of the reporting class's main interface.
  virtual const IID& MainInterfaceId() { return GUID_NULL; }
};

class Unknown : public UnknownErrorBase {
 public:
  Unknown(const Unknown&) = delete;
  Unknown& operator=(const Unknown&) = delete;

  // The controlling unknown: the aggregating object, or our own identity.
  IUnknown* Outer() const { return outer_; }
  bool Aggregated() const { return outer_ != &inner_; }
  // The non-delegating identity (what an aggregating object holds).
  IZELVARInternalUnknown* Inner() { return &inner_; }

  virtual HRESULT InternalQueryInterface(REFIID riid, void** ppv) { return BaseQueryInterface(riid, ppv); }
  // Relaxed increment: a new reference is only ever made from an existing one.
  ULONG InternalAddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Acquire-release decrement: the thread that drops the last reference must
  // see every write made through the others before it destroys the object.
  // A count of one seen by a holder is the holder's own reference: nobody
  // else can add one, so the last release needs no decrement to know it is
  // the last (the acquire load sees the other holders' releases all the
  // same).
  ULONG InternalRelease() {
    ULONG n = count_.load(std::memory_order_acquire) == 1 ? 0 : count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) {
      count_.store(0, std::memory_order_relaxed);
      DeleteSelf();
    }
    return n;
  }
  virtual const char16_t* GetClassName() { return u"Unknown"; }
  // The base writes nothing.
  virtual HRESULT GetClassID(CLSID*) { return S_OK; }
  virtual void FinalRelease() {}

  // The base's part of the look-up: null pointer, IUnknown, ISupportErrorInfo
  // (only with an error source), IClassID.
  [[nodiscard]] HRESULT BaseQueryInterface(REFIID riid, void** ppv);

 protected:
  // The module lock count is also the library's live object count (see
  // LiveLibraryObjects): one atomic step each way, no call out.
  Unknown() { ModuleLockCount().fetch_add(1, std::memory_order_relaxed); }
  ~Unknown() override { ModuleLockCount().fetch_sub(1, std::memory_order_acq_rel); }
  void SetOuter(IUnknown* outer) { outer_ = outer ? outer : &inner_; }
  // The last reference is gone: the release hook, then the object. Object<T>
  // answers it with one call in which both are direct.
  virtual void DeleteSelf() {
    FinalRelease();
    delete this;
  }

 private:
  class Identity final : public IZELVARInternalUnknown {
   public:
    explicit Identity(Unknown* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return owner_->InternalQueryInterface(riid, ppv); }
    ULONG AddRef() override { return owner_->InternalAddRef(); }
    ULONG Release() override { return owner_->InternalRelease(); }
    const char16_t* GetClassName() override { return owner_->GetClassName(); }
    HRESULT GetClassID(CLSID* clsid) override { return owner_->GetClassID(clsid); }
    void FinalRelease() override { owner_->FinalRelease(); }

   private:
    Unknown* owner_;
  };

  Identity inner_{this};
  IUnknown* outer_ = &inner_;
  std::atomic<ULONG> count_{1};
};

template <class T>
class Object final : public T {
 public:
  explicit Object(IUnknown* outer) { this->SetOuter(outer); }

  // Forwarded to the outer unknown; an object that is not aggregated is its
  // own outer and answers directly, without the round trip through its
  // identity.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (this->Aggregated()) return this->Outer()->QueryInterface(riid, ppv);
    return InternalQueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return this->Aggregated() ? this->Outer()->AddRef() : this->InternalAddRef(); }
  ULONG Release() override { return this->Aggregated() ? this->Outer()->Release() : this->InternalRelease(); }

  // The class's own interfaces first, then the base's. The reference is
  // added as the interface's own AddRef adds it (through the outer unknown).
  HRESULT InternalQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IUnknown* found = T::Interfaces::template Find<Object>(this, riid)) {
      *ppv = found;
      AddRef();
      return S_OK;
    }
    return this->BaseQueryInterface(riid, ppv);
  }
  void DeleteSelf() override {
    this->FinalRelease();
    delete this;
  }
  const char16_t* GetClassName() override { return T::kClassName; }
  HRESULT GetClassID(CLSID* clsid) override {
    if constexpr (requires { T::kClsid; }) {
      if (!clsid) return E_POINTER;
      *clsid = T::kClsid;
    }
    return S_OK;
  }

  // Factory-side creation (ordinary factory rule): with an outer unknown
  // only IUnknown may be asked for, and the caller receives the
  // non-delegating identity; without one the object is queried and the
  // construction reference handed over. No exception leaves.
  [[nodiscard]] static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer && riid != IUnknown::iid) return CLASS_E_NOAGGREGATION;
    if (AllocationRefused()) return E_OUTOFMEMORY;
    Object* object = nullptr;
    try {
      object = new Object(outer);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
    if (outer || riid == IUnknown::iid) {
      // The aggregate keeps the construction reference on our identity; a
      // caller asking for the identity itself (hosts mostly do) takes it the
      // same way, with no look-up and no count taken and dropped.
      *ppv = static_cast<IUnknown*>(object->Inner());
      return S_OK;
    }
    HRESULT hr = object->InternalQueryInterface(riid, ppv);
    // On success the caller's reference remains; on failure this destroys it.
    object->InternalRelease();
    return hr;
  }

  // New object inside the library, answered as I (not aggregated).
  template <class I>
  [[nodiscard]] static HRESULT CreateAs(I** out) {
    return Create(nullptr, I::iid, reinterpret_cast<void**>(out));
  }
};

}  // namespace ka::frame
