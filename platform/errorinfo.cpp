// Error objects and the per-thread current error.
#include "platform/errorinfo.h"

#include <pthread.h>

#include <mutex>
#include <new>

#include "platform/object.h"

namespace {

// Answered only by the runtime's own error objects, so that SetErrorInfo can
// tell them from objects made elsewhere.
struct IRuntimeErrorInfo : IUnknown {
  KA_IID("6B1E57C2-0F44-4D8B-9A7E-3C21D5F0A914");
};

class ErrorObject : public ICreateErrorInfo, public IErrorInfo, public IRuntimeErrorInfo {
 public:
  using Interfaces = ka::InterfaceList<ICreateErrorInfo, IErrorInfo, IRuntimeErrorInfo>;

  HRESULT SetGUID(REFGUID g) override {
    std::lock_guard lock(m_);
    guid_ = g;
    return S_OK;
  }
  HRESULT SetSource(LPCOLESTR s) override { return Set(&source_, s); }
  HRESULT SetDescription(LPCOLESTR s) override { return Set(&description_, s); }
  HRESULT SetHelpFile(LPCOLESTR s) override { return Set(&helpFile_, s); }
  HRESULT SetHelpContext(DWORD ctx) override {
    std::lock_guard lock(m_);
    context_ = ctx;
    return S_OK;
  }

  HRESULT GetGUID(GUID* out) override {
    if (!out) return E_POINTER;
    std::lock_guard lock(m_);
    *out = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* out) override { return Get(source_, out); }
  HRESULT GetDescription(BSTR* out) override { return Get(description_, out); }
  HRESULT GetHelpFile(BSTR* out) override { return Get(helpFile_, out); }
  HRESULT GetHelpContext(DWORD* out) override {
    if (!out) return E_POINTER;
    std::lock_guard lock(m_);
    *out = context_;
    return S_OK;
  }

 private:
  [[nodiscard]] HRESULT Set(std::u16string* field, LPCOLESTR s) {
    try {
      std::lock_guard lock(m_);
      field->assign(s ? s : u"");
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  [[nodiscard]] HRESULT Get(const std::u16string& field, BSTR* out) {
    if (!out) return E_POINTER;
    std::lock_guard lock(m_);
    *out = SysAllocStringLen(field.data(), static_cast<std::uint32_t>(field.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  std::mutex m_;
  GUID guid_;
  std::u16string source_, description_, helpFile_;
  DWORD context_ = 0;
};

// The current error of each thread, in a thread key rather than a
// thread_local holder: glibc registers a thread_local's destructor at the
// thread's first use of it and aborts the process when that registration
// finds no memory. A key is made once per process; its slot in a thread
// takes no memory (the first 32 keys of a thread live in the thread itself)
// or, where setting it does, the failure is an answer SetErrorInfo can give.
// Only the runtime's own objects are kept here: the slot is released at
// thread exit, when the module that made a foreign object may long be
// unloaded, so foreign objects are copied.
void ReleaseCurrent(void* held) {
  if (held) static_cast<IErrorInfo*>(held)->Release();
}

struct CurrentKey {
  pthread_key_t key{};
  bool made = false;
  CurrentKey() { made = ::pthread_key_create(&key, &ReleaseCurrent) == 0; }
};

const CurrentKey& Current() {
  static const CurrentKey current;
  return current;
}

// Hands over the thread's current error object, leaving none.
IErrorInfo* TakeCurrent() {
  const CurrentKey& c = Current();
  if (!c.made) return nullptr;
  auto* held = static_cast<IErrorInfo*>(::pthread_getspecific(c.key));
  // Clearing a slot never needs memory.
  if (held) (void)::pthread_setspecific(c.key, nullptr);
  return held;
}

// Makes `info` (one reference handed over) the thread's current error
// object; on failure the reference stays with the caller.
HRESULT PutCurrent(IErrorInfo* info) {
  const CurrentKey& c = Current();
  if (!c.made) return E_OUTOFMEMORY;
  IErrorInfo* old = static_cast<IErrorInfo*>(::pthread_getspecific(c.key));
  if (::pthread_setspecific(c.key, info) != 0) return E_OUTOFMEMORY;
  if (old) old->Release();
  return S_OK;
}

HRESULT NewErrorObject(ka::ComPtr<ICreateErrorInfo>* out) { return ka::ComObject<ErrorObject>::Create(out->Put()); }

// Copies what a foreign error object says into one of ours.
[[nodiscard]] HRESULT Snapshot(IErrorInfo* info, ka::ComPtr<IErrorInfo>* out) {
  ka::ComPtr<ICreateErrorInfo> c;
  HRESULT hr = NewErrorObject(&c);
  if (FAILED(hr)) return hr;
  GUID g;
  if (SUCCEEDED(info->GetGUID(&g))) c->SetGUID(g);
  DWORD ctx = 0;
  if (SUCCEEDED(info->GetHelpContext(&ctx))) c->SetHelpContext(ctx);
  struct Field {
    HRESULT (IErrorInfo::*get)(BSTR*);
    HRESULT (ICreateErrorInfo::*set)(LPCOLESTR);
  };
  static constexpr Field fields[] = {{&IErrorInfo::GetSource, &ICreateErrorInfo::SetSource},
                                     {&IErrorInfo::GetDescription, &ICreateErrorInfo::SetDescription},
                                     {&IErrorInfo::GetHelpFile, &ICreateErrorInfo::SetHelpFile}};
  for (const Field& f : fields) {
    BSTR s = nullptr;
    if (SUCCEEDED((info->*f.get)(&s))) {
      ka::Bstr owned = ka::Bstr::Adopt(s);
      std::u16string text(owned.View());
      hr = (c.Get()->*f.set)(text.c_str());
      if (FAILED(hr)) return hr;
    }
  }
  return c.As(out);
}

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ka::ComPtr<ICreateErrorInfo> c;
  HRESULT hr = NewErrorObject(&c);
  if (FAILED(hr)) return hr;
  *out = c.Detach();
  return S_OK;
}

HRESULT SetErrorInfo(DWORD, IErrorInfo* info) {
  if (!info) {
    if (IErrorInfo* old = TakeCurrent()) old->Release();
    return S_OK;
  }
  try {
    ka::ComPtr<IErrorInfo> keep;
    if (ka::QueryAs<IRuntimeErrorInfo>(info)) {
      keep = info;
    } else {
      HRESULT hr = Snapshot(info, &keep);
      if (FAILED(hr)) return hr;
    }
    HRESULT hr = PutCurrent(keep.Get());
    if (SUCCEEDED(hr)) (void)keep.Detach();
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT GetErrorInfo(DWORD, IErrorInfo** out) {
  if (!out) return E_POINTER;
  *out = TakeCurrent();
  return *out ? S_OK : S_FALSE;
}
