// Error objects and the per-thread current error.
#include "platform/errorinfo.h"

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

// The current error of each thread. Only the runtime's own objects are kept
// here: the holder is released at thread exit, when the module that made a
// foreign object may long be unloaded, so foreign objects are copied.
thread_local ka::ComPtr<IErrorInfo> t_current;

[[nodiscard]] HRESULT NewErrorObject(ka::ComPtr<ICreateErrorInfo>* out) {
  return ka::ComObject<ErrorObject>::Create(out->Put());
}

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
    t_current = nullptr;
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
    t_current = std::move(keep);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT GetErrorInfo(DWORD, IErrorInfo** out) {
  if (!out) return E_POINTER;
  *out = t_current.Detach();
  return *out ? S_OK : S_FALSE;
}
