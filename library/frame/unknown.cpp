/*
 * Answers the interface requests that a library object's own interface list leaves over, and posts
 * error objects for the calling thread. BaseQueryInterface hands out either the object's identity,
 * counted on the object itself, or a new tear-off with a count of its own that holds one reference
 * on the owner. ReportError fills an error object from a resource string and the class's virtual
 * hooks, then sets it as its last step.
 */
#include "library/frame/unknown.h"

#include "library/frame/module.h"
#include "platform/errorinfo.h"
#include "platform/registry.h"

namespace ka::frame {

namespace {

// Tear-offs: made anew on every request, never cached. Each keeps its owner
// alive through the owner's non-delegating count and answers identity
// questions through the owner's look-up.
template <class Iface>
class TearOff : public Iface {
 public:
  explicit TearOff(Unknown* owner) : owner_(owner) { owner_->InternalAddRef(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return owner_->InternalQueryInterface(riid, ppv); }
  ULONG AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    ULONG n = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) {
      // The owner pointer is copied first because the member dies with the tear-off. The owner's
      // reference goes last, as dropping it may destroy the owner.
      Unknown* owner = owner_;
      delete this;
      owner->InternalRelease();
    }
    return n;
  }

 protected:
  virtual ~TearOff() = default;
  Unknown* owner_;

 private:
  // Starts at one: that reference is the caller's, so BaseQueryInterface hands the new tear-off
  // out without an AddRef.
  std::atomic<ULONG> count_{1};
};

class ClassIDImpl final : public TearOff<IClassID> {
 public:
  using TearOff::TearOff;
  HRESULT get_ClassID(CLSID* clsid) override { return owner_->GetClassID(clsid); }
  HRESULT get_ProgID(BSTR* progId) override {
    if (!progId) return E_POINTER;
    *progId = nullptr;
    // Zeroed because a class without an identifier answers S_OK and writes nothing; the look-up
    // then gets the null GUID.
    CLSID clsid{};
    if (FAILED(get_ClassID(&clsid))) return E_FAIL;
    LPOLESTR text = nullptr;
    HRESULT hr = ProgIDFromCLSID(clsid, &text);
    if (FAILED(hr)) return hr;
    *progId = SysAllocString(text);
    CoTaskMemFree(text);
    return *progId ? S_OK : E_OUTOFMEMORY;
  }
};

class ErrorInfoImpl final : public TearOff<ISupportErrorInfo> {
 public:
  using TearOff::TearOff;
  HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
};

}  // namespace

HRESULT Unknown::BaseQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IUnknown::iid) {
    *ppv = static_cast<IUnknown*>(&inner_);
    InternalAddRef();
    return S_OK;
  }
  IUnknown* tear = nullptr;
  if (riid == ISupportErrorInfo::iid) {
    if (!GetErrorSource()) return E_NOINTERFACE;
    tear = new (std::nothrow) ErrorInfoImpl(this);
  } else if (riid == IClassID::iid) {
    tear = new (std::nothrow) ClassIDImpl(this);
  } else {
    return E_NOINTERFACE;
  }
  if (!tear) return E_OUTOFMEMORY;
  *ppv = tear;
  return S_OK;
}

HRESULT UnknownErrorBase::ReportError(HRESULT status, std::uint32_t messageId) {
  const char16_t* source = GetErrorSource();
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.Put())) || !create) return status;
  create->SetGUID(MainInterfaceId());
  const char16_t* help = GetErrorHelpFile();
  create->SetHelpFile(help ? help : u"");
  create->SetHelpContext(0);
  std::u16string description;
  try {
    description = LoadResourceString(messageId);
  } catch (...) {
    return status;
  }
  // The thread's error object is replaced only by SetErrorInfo below, so each earlier return
  // leaves the previous one in place.
  if (description.empty()) return status;
  create->SetDescription(description.c_str());
  create->SetSource(source ? source : u"");
  if (auto info = create.As<IErrorInfo>()) SetErrorInfo(0, info.Get());
  return status;
}

}  // namespace ka::frame
