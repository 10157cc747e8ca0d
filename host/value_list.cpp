// The host value list: values in order, each a copy of what was added.
#include <limits>
#include <vector>

#include "framework/raster_services.h"
#include "host/host_class.h"
#include "host/host_util.h"

namespace ka::host {

namespace {

// The comparison is on the whole type word, so a VT_BYREF or VT_ARRAY flag on a listed kind lands
// in the default branch, as do object pointers.
bool IsPlainValue(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_BSTR:
      return true;
    default:
      return false;
  }
}

class ValueList : public IValueList {
 public:
  using Interfaces = InterfaceList<IValueList>;
  virtual ~ValueList() = default;

  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(values_.size());
    return S_OK;
  }
  HRESULT get_Value(LONG index, VARIANT* value) override {
    if (!value) return E_POINTER;
    // Overwrites without freeing, so the caller must pass a variant that owns nothing. After a
    // refused index it holds VT_EMPTY.
    VariantInit(value);
    if (index < 0 || static_cast<std::size_t>(index) >= values_.size()) return E_INVALIDARG;
    return VariantCopy(value, &values_[static_cast<std::size_t>(index)]);
  }
  HRESULT Add(const VARIANT* value) override {
    if (!value) return E_POINTER;
    if (!IsPlainValue(value->vt)) return E_INVALIDARG;
    // Keeps the count within LONG, which get_Count and the index of get_Value rely on.
    if (values_.size() >= static_cast<std::size_t>(std::numeric_limits<LONG>::max())) return E_OUTOFMEMORY;
    return Guarded([&]() -> HRESULT {
      // The copy is made before the list is touched, so a failed copy leaves the list as it was
      // and the caller keeps its own value.
      Variant copy;
      HRESULT hr = VariantCopy(&copy, value);
      if (FAILED(hr)) return hr;
      values_.push_back(std::move(copy));
      return S_OK;
    });
  }
  HRESULT RemoveAll() override {
    values_.clear();
    return S_OK;
  }

 private:
  std::vector<Variant> values_;
};

}  // namespace

}  // namespace ka::host

KA_HOST_CLASS(CLSID_ValueList, ::ka::host::ValueList)
