#include "library/values/tables/evaluation_scale.h"

#include <cmath>
#include <limits>
#include <string>

#include "library/frame/class_table.h"

namespace ka::values {

namespace {

constexpr skel::TypeDescriptor kEvaluationScaleType{
    u"GPEvaluationScale",         1030,
    &CLSID_GPEvaluationScaleType, &CLSID_GPEvaluationScale,
    &CLSID_MdStringCtrl,          &IGPEvaluationScaleType::iid,
    &IGPEvaluationScale::iid,
};

std::u16string LongText(std::int64_t v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// Wrapping 32-bit arithmetic, as the scale's integer fields behave.
LONG Wrap32(std::int64_t v) { return static_cast<LONG>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v))); }

// A one-dimensional array of texts behind a variant, following one
// by-reference level; null when the variant holds none.
SAFEARRAY* TextArrayOf(const VARIANT* v, VARTYPE* element) {
  if (!v) return nullptr;
  VARTYPE vt = v->vt;
  SAFEARRAY* array = nullptr;
  if ((vt & VT_BYREF) && (vt & VT_ARRAY)) {
    array = v->pparray ? *v->pparray : nullptr;
  } else if (vt & VT_ARRAY) {
    array = v->parray;
  }
  *element = static_cast<VARTYPE>(vt & VT_TYPEMASK);
  if (*element != VT_BSTR && *element != VT_VARIANT) return nullptr;
  if (!array || SafeArrayGetDim(array) != 1) return nullptr;
  return array;
}

}  // namespace

LONG TruncateToLong(double d) {
  // The processor's conversion answers the "integer indefinite" value for
  // NaN and out-of-range numbers; keep that answer instead of undefined
  // behaviour.
  if (!(d > -2147483649.0 && d < 2147483648.0)) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(d);
}

std::int64_t ScaleValueCount(LONG min, LONG max, LONG increment) {
  LONG span = Wrap32(static_cast<std::int64_t>(max) - min);
  return static_cast<std::int64_t>(std::trunc(static_cast<double>(span) / increment)) + 3;
}

std::u16string ScaleValueText(LONG min, LONG increment, std::int64_t count, std::int64_t i) {
  if (i == count - 1) return u"NODATA";
  if (i == count - 2) return u"Restricted";
  return LongText(Wrap32(static_cast<std::int64_t>(min) + i * static_cast<std::int64_t>(increment)));
}

// ---- GPEvaluationScaleType ----------------------------------------------------

GPEvaluationScaleType::GPEvaluationScaleType() { SetFields(skel::MakeTypeFields(kEvaluationScaleType)); }

// ---- GPEvaluationScale -----------------------------------------------------------

GPEvaluationScale::GPEvaluationScale() {
  SetClassIds(CLSID_GPEvaluationScale, CLSID_GPEvaluationScaleType);
  // A scale always has numbers, so a new one is not empty.
  empty_ = false;
  builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
}

HRESULT GPEvaluationScale::get_ScaleMin(double* value) { return Answer(value, min_); }

HRESULT GPEvaluationScale::put_ScaleMin(double value) {
  min_ = value;
  // "Restricted" sits one step below the scale.
  restricted_ = value - increment_;
  dirty_ = true;
  return S_OK;
}

HRESULT GPEvaluationScale::get_ScaleMax(double* value) { return Answer(value, max_); }

HRESULT GPEvaluationScale::put_ScaleMax(double value) {
  max_ = value;
  dirty_ = true;
  return S_OK;
}

HRESULT GPEvaluationScale::get_ScaleIncrement(LONG* value) {
  if (!value) return E_POINTER;
  *value = TruncateToLong(increment_);
  return S_OK;
}

HRESULT GPEvaluationScale::put_ScaleIncrement(LONG value) {
  increment_ = value;
  dirty_ = true;
  return S_OK;
}

HRESULT GPEvaluationScale::get_RestrictedValue(double* value) { return Answer(value, restricted_); }

HRESULT GPEvaluationScale::put_RestrictedValue(double value) {
  restricted_ = value;
  dirty_ = true;
  return S_OK;
}

HRESULT GPEvaluationScale::GetScaleValues(LONG min, LONG max, LONG increment, VARIANT* values) {
  if (increment == 0 || !values) return E_FAIL;
  return skel::Guarded([&]() -> HRESULT {
    std::int64_t count = ScaleValueCount(min, max, increment);
    if (count < 1) count = 0;
    if (count > kMaxScaleValues) return E_OUTOFMEMORY;
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<std::uint32_t>(count));
    if (!array) return E_OUTOFMEMORY;
    for (std::int32_t i = 0; i < count; ++i) {
      Bstr text(ScaleValueText(min, increment, count, i));
      if (FAILED(SafeArrayPutElement(array, &i, text.Get()))) {
        SafeArrayDestroy(array);
        return E_OUTOFMEMORY;
      }
    }
    // The out variant is the caller's raw storage.
    VariantInit(values);
    values->vt = static_cast<VARTYPE>(VT_ARRAY | VT_BSTR);
    values->parray = array;
    return S_OK;
  });
}

HRESULT GPEvaluationScale::MatchesScaleValues(const VARIANT* values, VARIANT_BOOL* matches) {
  if (!matches) return E_POINTER;
  *matches = VARIANT_FALSE;
  return skel::Guarded([&]() -> HRESULT {
    LONG increment = 0;
    get_ScaleIncrement(&increment);
    // Without an increment there is no list to match.
    if (increment == 0) return S_OK;
    const LONG min = TruncateToLong(min_);
    std::int64_t count = ScaleValueCount(min, TruncateToLong(max_), increment);
    if (count < 1) count = 0;
    VARTYPE element = VT_EMPTY;
    SAFEARRAY* array = TextArrayOf(values, &element);
    if (!array) return S_OK;
    std::int32_t lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) return S_OK;
    // Compare the counts first: the list is then only ever as long as the
    // array the caller gave, whatever the scale's numbers are.
    if (static_cast<std::int64_t>(upper) - lower + 1 != count) return S_OK;
    // Elements are read from index 0 whatever the array's lower bound: the
    // lists this scale hands out are zero-based, and an index the array
    // lacks is a mismatch.
    for (std::int64_t i = 0; i < count; ++i) {
      std::int32_t index = static_cast<std::int32_t>(i);
      Bstr given;
      if (element == VT_BSTR) {
        if (FAILED(SafeArrayGetElement(array, &index, given.Out()))) return S_OK;
      } else {
        Variant item;
        if (FAILED(SafeArrayGetElement(array, &index, &item))) return S_OK;
        if (item.vt != VT_BSTR) return S_OK;
        given = Bstr::Adopt(item.bstrVal);
        item.vt = VT_EMPTY;
      }
      if (!EqualsNoCase(given.View(), ScaleValueText(min, increment, count, i))) return S_OK;
    }
    *matches = VARIANT_TRUE;
    return S_OK;
  });
  return S_OK;
}

HRESULT GPEvaluationScale::GetAsText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    LONG increment = 0;
    get_ScaleIncrement(&increment);
    std::u16string t =
        LongText(TruncateToLong(min_)) + u" " + LongText(TruncateToLong(max_)) + u" " + LongText(increment);
    *text = Bstr(t).Detach();
    return S_OK;
  });
}

HRESULT GPEvaluationScale::SetAsText(BSTR text, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  // An empty text changes nothing and says nothing.
  if (SysStringLen(text) == 0) return S_OK;
  return skel::Guarded([&]() -> HRESULT {
    // U+0000 has no place in a text (XML cannot hold it): refused, not cut.
    if (View(text).find(u'\0') != std::u16string_view::npos)
      return skel::BuildInvalidValue(builder_.Get(), this, message);
    ComPtr<IGPTokenizer> tokenizer = skel::StartTokenizer(text, u" ");
    if (!tokenizer) return skel::BuildInvalidValue(builder_.Get(), this, message);
    double numbers[3] = {};
    int read = 0;
    while (read < 3 && skel::NextNumber(tokenizer.Get(), &numbers[read]) == S_OK) ++read;
    if (read < 3) return skel::BuildInvalidValue(builder_.Get(), this, message);
    // In this order: the restricted value follows the new minimum and the
    // previous increment.
    put_ScaleMin(numbers[0]);
    put_ScaleMax(numbers[1]);
    put_ScaleIncrement(TruncateToLong(numbers[2]));
    return skel::BuildSuccess(builder_.Get(), message);
  });
}

HRESULT GPEvaluationScale::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto source = QueryAs<IGPEvaluationScale>(other);
  if (!source) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    double min = 0, max = 0;
    LONG increment = 0;
    HRESULT hr = source->get_ScaleMin(&min);
    if (SUCCEEDED(hr)) hr = source->get_ScaleMax(&max);
    if (SUCCEEDED(hr)) hr = source->get_ScaleIncrement(&increment);
    if (FAILED(hr)) return hr;
    Empty();
    // The restricted value is not copied: it follows from the new minimum
    // and this scale's previous increment.
    put_ScaleMin(min);
    put_ScaleMax(max);
    put_ScaleIncrement(increment);
    return GPValue::Assign(other);
  });
}

HRESULT GPEvaluationScale::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  auto scale = QueryAs<IGPEvaluationScale>(other);
  if (!scale) return S_OK;
  double min = 0, max = 0;
  LONG increment = 0, ours = 0;
  if (FAILED(scale->get_ScaleMin(&min)) || FAILED(scale->get_ScaleMax(&max)) ||
      FAILED(scale->get_ScaleIncrement(&increment)))
    return S_OK;
  get_ScaleIncrement(&ours);
  *equal = (min == min_ && max == max_ && increment == ours) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT GPEvaluationScale::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  LONG increment = 0;
  get_ScaleIncrement(&increment);
  return SaveValueRecord(stream, kRecordVersion, clearDirty, [&] {
    HRESULT hr = gp::WriteI32(stream, TruncateToLong(min_));
    if (SUCCEEDED(hr)) hr = gp::WriteI32(stream, TruncateToLong(max_));
    if (SUCCEEDED(hr)) hr = gp::WriteI32(stream, increment);
    return hr;
  });
}

HRESULT GPEvaluationScale::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  // Nothing read is applied unless the whole record is there.
  return LoadValueRecord(stream, kRecordVersion, [&](std::uint16_t version) -> HRESULT {
    // Version 1 carried one persisted object that nothing uses any more.
    if (version == 1 && FAILED(gp::LoadAndDropObject(stream))) return E_FAIL;
    std::int32_t min = 0, max = 0, increment = 0;
    if (FAILED(gp::ReadI32(stream, &min)) || FAILED(gp::ReadI32(stream, &max)) ||
        FAILED(gp::ReadI32(stream, &increment)))
      return E_FAIL;
    // The increment first: the restricted value, which no record keeps, is
    // put back as the step below the minimum, as a scale made with its
    // increment has it (and as the table's remaps were written against).
    put_ScaleIncrement(increment);
    put_ScaleMin(min);
    put_ScaleMax(max);
    return S_OK;
  });
}

HRESULT GPEvaluationScale::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = skel::SetXmlType(data, u"GPEvaluationScale");
    if (FAILED(hr)) return hr;
    hr = GPValue::Serialize(data);
    if (FAILED(hr)) return hr;
    if (empty_) return S_OK;
    LONG increment = 0;
    get_ScaleIncrement(&increment);
    hr = skel::AddXmlDouble(data, u"ScaleMin", min_);
    if (SUCCEEDED(hr)) hr = skel::AddXmlDouble(data, u"ScaleMax", max_);
    if (SUCCEEDED(hr)) hr = skel::AddXmlInteger(data, u"ScaleIncrement", increment);
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT GPEvaluationScale::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = GPValue::Deserialize(data);
    if (FAILED(hr)) return hr;
    if (empty_) return S_OK;
    double min = 0, max = 0;
    LONG increment = 0;
    if (skel::ReadXmlDouble(data, u"ScaleMin", &min) != S_OK) return E_FAIL;
    if (skel::ReadXmlDouble(data, u"ScaleMax", &max) != S_OK) return E_FAIL;
    if (skel::ReadXmlInteger(data, u"ScaleIncrement", &increment) != S_OK) return E_FAIL;
    put_ScaleIncrement(increment);
    put_ScaleMin(min);
    put_ScaleMax(max);
    empty_ = false;
    return S_OK;
  });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPEvaluationScale, ::ka::values::GPEvaluationScale)
KA_DEFINE_CLASS(GPEvaluationScaleType, ::ka::values::GPEvaluationScaleType)
