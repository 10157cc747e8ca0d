// The host coded-value domain: codes with names in the order they were
// added. As a parameter domain it admits the values whose text is one of
// its codes.
#include <cmath>
#include <limits>
#include <vector>

#include "framework/gp_bases.h"
#include "framework/raster_services.h"
#include "host/data_support.h"
#include "host/host_class.h"
#include "host/host_util.h"

namespace ka::host {

namespace {

// Any integer or real variant as a code: VT_I4 or VT_R8; texts stay texts.
bool NormalizeCode(const VARIANT* in, Variant* out) {
  // The target type is fixed per case, so a stored code is a text, a VT_I4 or a VT_R8 and nothing
  // else; the comparison in FindCode relies on that.
  switch (in->vt) {
    case VT_BSTR:
      *out = Variant::Text(View(in->bstrVal));
      return true;
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      // A VT_UI4 above 2147483647 does not fit VT_I4, so the conversion fails and the code is
      // refused rather than wrapped to a negative number.
      return SUCCEEDED(VariantChangeType(out, in, 0, VT_I4)) && out->vt == VT_I4;
    case VT_R4:
    case VT_R8:
      return SUCCEEDED(VariantChangeType(out, in, 0, VT_R8)) && out->vt == VT_R8;
    default:
      return false;
  }
}

// Expects a variant that NormalizeCode has made numeric: whatever is not VT_I4 is read as a
// double. Each 32-bit integer is exact as a double, so 5 and 5.0 compare equal.
double NumberOf(const VARIANT& v) { return v.vt == VT_I4 ? v.lVal : v.dblVal; }

// Both interfaces work on the same list: codes added through ICodedValueDomain are what
// CheckMembership searches, by way of FindCode.
class CodedValueDomain : public ICodedValueDomain, public IGPDomain {
 public:
  using Interfaces = InterfaceList<ICodedValueDomain, IGPDomain>;
  virtual ~CodedValueDomain() = default;

  HRESULT get_CodeCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(codes_.size());
    return S_OK;
  }
  HRESULT get_Value(LONG index, VARIANT* value) override {
    if (!value) return E_POINTER;
    // Comes before the range check so that a bad index still leaves the caller a valid empty
    // variant, and because VariantCopy clears its destination first.
    VariantInit(value);
    if (!InRange(index)) return E_INVALIDARG;
    return VariantCopy(value, &codes_[static_cast<std::size_t>(index)].value);
  }
  HRESULT get_Name(LONG index, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (!InRange(index)) return E_INVALIDARG;
    return OutText(codes_[static_cast<std::size_t>(index)].name, name);
  }
  HRESULT AddCode(const VARIANT* value, BSTR name) override {
    if (!value) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      Code c;
      // A refused code returns here, before Append, and leaves the list as it was.
      if (!NormalizeCode(value, &c.value)) return E_INVALIDARG;
      c.name = std::u16string(View(name));
      return Append(std::move(c));
    });
  }
  HRESULT AddTextCode(BSTR code, BSTR name) override {
    return Guarded([&]() -> HRESULT {
      Code c;
      c.value = Variant::Text(View(code));
      c.name = std::u16string(View(name));
      return Append(std::move(c));
    });
  }
  // The first match in order of adding wins, since Append accepts duplicates. Without a match the
  // index stays -1 and the result is S_FALSE, which SUCCEEDED also accepts, so callers must
  // compare with S_OK.
  HRESULT FindCode(const VARIANT* value, LONG* index) override {
    if (!value || !index) return E_POINTER;
    *index = -1;
    return Guarded([&]() -> HRESULT {
      Variant wanted;
      if (!NormalizeCode(value, &wanted)) return E_INVALIDARG;
      for (std::size_t i = 0; i < codes_.size(); ++i) {
        const Variant& have = codes_[i].value;
        // Texts match only texts and numbers only numbers: the text "5" does not find the number
        // code 5 here.
        const bool same = wanted.vt == VT_BSTR
                              ? have.vt == VT_BSTR && EqualsNoCase(View(have.bstrVal), View(wanted.bstrVal))
                              : have.vt != VT_BSTR && NumberOf(have) == NumberOf(wanted);
        if (same) {
          *index = static_cast<LONG>(i);
          return S_OK;
        }
      }
      return S_FALSE;
    });
  }
  HRESULT Empty() override {
    codes_.clear();
    return S_OK;
  }

  // A member is a value whose text is a text code (any case) or reads as
  // the number of a number code.
  HRESULT CheckMembership(IGPValue* value, IGPMessage** message) override {
    if (!message) return E_POINTER;
    *message = nullptr;
    if (!value) return E_POINTER;
    return Guarded([&]() -> HRESULT {
      ComPtr<IGPValue> plain;
      HRESULT hr = gp::UnpackValue(value, plain.Put());
      if (FAILED(hr)) return hr;
      VARIANT_BOOL empty = VARIANT_FALSE;
      hr = plain->IsEmpty(&empty);
      if (FAILED(hr)) return hr;
      // Answered before any lookup, so an empty value is never compared with the codes.
      if (empty) return data::EmptyValueMessage(message);
      Bstr text;
      hr = plain->GetAsText(text.Out());
      if (FAILED(hr)) return hr;
      Variant asText = Variant::Text(text.View());
      LONG index = -1;
      bool member = FindCode(&asText, &index) == S_OK;
      Variant asNumber;
      // Second try, for number codes: "5.0" matches no text code "5", but converts to 5.0 and
      // finds the number code 5. Text that is no number fails the conversion and stays a
      // non-member.
      if (!member && SUCCEEDED(VariantChangeType(&asNumber, &asText, 0, VT_R8)) && asNumber.vt == VT_R8)
        member = FindCode(&asNumber, &index) == S_OK;
      return member ? data::SuccessMessage(message) : data::InvalidValueMessage(plain.Get(), message);
    });
  }

 private:
  struct Code {
    Variant value;
    std::u16string name;
  };

  bool InRange(LONG index) const { return index >= 0 && static_cast<std::size_t>(index) < codes_.size(); }
  [[nodiscard]] HRESULT Append(Code c) {
    // Keeps each index and the count within LONG, which the casts in get_CodeCount and FindCode
    // depend on.
    if (codes_.size() >= static_cast<std::size_t>(std::numeric_limits<LONG>::max())) return E_OUTOFMEMORY;
    codes_.push_back(std::move(c));
    return S_OK;
  }

  // A code's position is its public index; it holds until Empty clears the list.
  std::vector<Code> codes_;
};

}  // namespace

}  // namespace ka::host

KA_HOST_CLASS(CLSID_CodedValueDomain, ::ka::host::CodedValueDomain)
