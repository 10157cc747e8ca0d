// A holder of a value and its declared type that stands for what it holds
// wherever a value is expected: host variables, parameters and model
// variables share it.
#pragma once

#include "framework/host_framework.h"
#include "host/host_util.h"

namespace ka::host {

class HeldValue : public IGPValue {
 public:
  virtual ~HeldValue() = default;

  HRESULT get_DataType(IGPDataType** type) override {
    if (!type) return E_POINTER;
    *type = nullptr;
    if (type_) return type_.CopyTo(type);
    if (value_) return value_->get_DataType(type);
    return E_FAIL;
  }
  HRESULT IsEmpty(VARIANT_BOOL* empty) override {
    if (!empty) return E_POINTER;
    if (value_) return value_->IsEmpty(empty);
    *empty = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT Empty() override { return value_ ? value_->Empty() : S_OK; }
  HRESULT GetAsText(BSTR* text) override {
    if (!text) return E_POINTER;
    if (value_) return value_->GetAsText(text);
    return OutText(u"", text);
  }
  HRESULT SetAsText(BSTR text, IGPMessage** message) override {
    if (message) *message = nullptr;
    if (!value_) {
      // A holder with a type but no value makes its value on first use.
      if (!type_) return E_FAIL;
      HRESULT hr = type_->CreateValue(value_.Put());
      if (FAILED(hr)) return hr;
    }
    return value_->SetAsText(text, message);
  }

 protected:
  ComPtr<IGPValue> value_;
  ComPtr<IGPDataType> type_;
};

}  // namespace ka::host
