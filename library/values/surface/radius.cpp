#include "library/values/surface/radius.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "library/frame/class_table.h"
#include "library/values/surface/value_xml.h"
#include "platform/number_rule.h"

namespace ka::values {

namespace {

constexpr LONG kBadSearch = 10146;

// A whole number of a text's number, truncated toward zero; numbers beyond
// the 32-bit range are held at its ends, NaN gives 0.
LONG WholeNumber(double d) {
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<LONG>::max();
  if (d <= -2147483648.0) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(std::trunc(d));
}

}  // namespace

GPKaRadius::GPKaRadius() {
  SetClassIds(CLSID_GPKaRadius, CLSID_GPKaRadiusType);
  builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
}

void GPKaRadius::ResetFields() {
  radiusType_ = GPKaRadiusVariable;
  pointCount_ = 12;
  distance_ = 0;
  fixedDistance_ = 0;
  variableCount_ = 12;
}

namespace {

// A variant of a number kind: converted here, with the runtime's own
// conversion (what the utility library's conversion does with numbers), so
// that a count or distance read back from a record or a document never
// depends on the host's data module being loadable.
bool HoldsNumber(const VARIANT* v) {
  switch (v->vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
      return true;
    default:
      return false;
  }
}

// What a conversion's status means here: the number, no number (a
// conversion refused as such), or a failure to pass on (no memory, no
// utility library).
HRESULT ConversionAnswer(HRESULT hr) {
  if (SUCCEEDED(hr)) return S_OK;
  if (hr == E_OUTOFMEMORY) return hr;
  if (hr == E_INVALIDARG || hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW) return S_FALSE;
  return hr;
}

}  // namespace

HRESULT GPKaRadius::VariantToLong(const VARIANT* v, LONG* out) {
  *out = 0;
  if (v->vt == VT_EMPTY || v->vt == VT_NULL) return S_FALSE;
  if (HoldsNumber(v)) {
    Variant converted;
    HRESULT hr = ConversionAnswer(VariantChangeType(&converted, v, 0, VT_I4));
    if (hr == S_OK) *out = converted.lVal;
    return hr;
  }
  if (!utilities_) utilities_ = skel::MakeHostObject<IRasterAnalysisUtilities>(CLSID_RasterAnalysisUtilities);
  if (!utilities_) return E_FAIL;
  LONG n = 0;
  HRESULT hr = ConversionAnswer(utilities_->VariantToLong(v, &n));
  if (hr == S_OK) *out = n;
  return hr;
}

HRESULT GPKaRadius::VariantToDouble(const VARIANT* v, double* out) {
  *out = 0;
  if (v->vt == VT_EMPTY || v->vt == VT_NULL) return S_FALSE;
  if (HoldsNumber(v)) {
    Variant converted;
    HRESULT hr = ConversionAnswer(VariantChangeType(&converted, v, 0, VT_R8));
    if (hr == S_OK) *out = converted.dblVal;
    return hr;
  }
  if (!utilities_) utilities_ = skel::MakeHostObject<IRasterAnalysisUtilities>(CLSID_RasterAnalysisUtilities);
  if (!utilities_) return E_FAIL;
  double d = 0;
  HRESULT hr = ConversionAnswer(utilities_->VariantToDouble(v, &d));
  if (hr == S_OK) *out = d;
  return hr;
}

void GPKaRadius::ApplyFixed(double distance, LONG count) {
  radiusType_ = GPKaRadiusFixed;
  distance_ = fixedDistance_ = distance;
  pointCount_ = count;
  // A whole number's text reads back as the number itself.
  fixedCount_ = count;
  SetModified();
}

void GPKaRadius::ApplyVariable(LONG count, double distance) {
  radiusType_ = GPKaRadiusVariable;
  pointCount_ = variableCount_ = count;
  distance_ = distance;
  variableDistance_ = distance;
  variableDistanceGiven_ = true;
  SetModified();
}

// ---- IGPKaRadius -------------------------------------------------------------------

HRESULT GPKaRadius::get_RadiusType(LONG* type) { return Answer(type, radiusType_); }

HRESULT GPKaRadius::SetFixed(double distance, const VARIANT* minimumCount) {
  if (!minimumCount) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    // A variant that holds no number is no minimum; a conversion that
    // could not be made leaves the value as it was.
    LONG count = 0;
    HRESULT hr = VariantToLong(minimumCount, &count);
    if (FAILED(hr)) return hr;
    ApplyFixed(distance, count);
    return S_OK;
  });
}

HRESULT GPKaRadius::SetVariable(LONG count, const VARIANT* maximumDistance) {
  if (!maximumDistance) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    double distance = 0;
    HRESULT hr = VariantToDouble(maximumDistance, &distance);
    if (FAILED(hr)) return hr;
    ApplyVariable(count, distance);
    return S_OK;
  });
}

// ---- IGPKaRadiusPS ------------------------------------------------------------------

HRESULT GPKaRadius::get_HostRadius(IRasterRadius** radius) {
  if (!radius) return E_POINTER;
  *radius = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IRasterRadius> host = skel::MakeHostObject<IRasterRadius>(CLSID_RasterRadius);
    if (!host) return E_FAIL;
    HRESULT hr = S_OK;
    if (radiusType_ == GPKaRadiusFixed) {
      Variant count = pointCount_ > 0 ? Variant::Long(pointCount_) : Variant();
      hr = host->SetFixed(distance_, &count);
    } else {
      // An endless maximum distance is no maximum.
      Variant maximum = distance_ > 0 && std::isfinite(distance_) ? Variant::Double(distance_) : Variant();
      hr = host->SetVariable(pointCount_, &maximum);
    }
    if (FAILED(hr)) return hr;
    *radius = host.Detach();
    return S_OK;
  });
}

HRESULT GPKaRadius::QueryRadius(LONG kind, double* distance, LONG* count) {
  if (!distance || !count) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    *distance = 0;
    *count = 0;
    if (kind == GPKaRadiusFixed) {
      *distance = fixedDistance_;
      *count = fixedCount_;
    } else if (kind == GPKaRadiusVariable) {
      if (variableDistanceGiven_) {
        // The distance as its text reads back.
        const std::u16string variableDistanceText = skel::NumberToText(variableDistance_);
        // One tokenizer for the value's lifetime: saving asks for this often.
        if (!numbers_) numbers_ = skel::MakeHostObject<IGPTokenizer>(CLSID_GPTokenizer);
        if (numbers_) skel::ThrowIfOutOfMemory(skel::TokenToDouble(numbers_.Get(), variableDistanceText, distance));
      }
      *count = variableCount_;
    }
    return S_OK;
  });
}

HRESULT GPKaRadius::SetRadius(LONG kind, double distance, LONG count) {
  if (kind == GPKaRadiusFixed) {
    Variant c = Variant::Long(count);
    return SetFixed(distance, &c);
  }
  Variant d = Variant::Double(distance);
  return SetVariable(count, &d);
}

// ---- Text form -----------------------------------------------------------------------

HRESULT GPKaRadius::Empty() {
  GPValue::Empty();
  ResetFields();
  // A search radius always stands for a search: after Empty it is the
  // default variable search of 12 points.
  empty_ = false;
  return S_OK;
}

HRESULT GPKaRadius::GetAsText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    // Written straight into one buffer: a keyword and two numbers of at
    // most 32 units each.
    char16_t buffer[96];
    char16_t* o = buffer;
    auto put = [&o](std::u16string_view word) { o = std::copy(word.begin(), word.end(), o); };
    auto number = [&o](double v) {
      *o++ = u' ';
      o += WriteAutomationNumber(o, v, 15);
    };
    if (radiusType_ == GPKaRadiusFixed) {
      put(u"FIXED");
      number(distance_);
      if (pointCount_ != 0) number(pointCount_);
    } else {
      put(u"VARIABLE");
      number(pointCount_);
      if (distance_ != 0) number(distance_);
    }
    *text = Bstr(std::u16string_view(buffer, static_cast<std::size_t>(o - buffer))).Detach();
    return S_OK;
  });
}

HRESULT GPKaRadius::SetAsText(BSTR text, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  return skel::Guarded([&] {
    Empty();
    return ParseText(text, message);
  });
}

HRESULT GPKaRadius::ParseText(BSTR text, IGPMessage** message) {
  auto invalid = [&] { return skel::BuildInvalidValue(builder_.Get(), this, message); };
  auto badSearch = [&] { return skel::BuildMessage(builder_.Get(), E_FAIL, kBadSearch, message); };
  // U+0000 has no place in a text (XML cannot hold it): refused, not cut.
  const std::u16string_view whole = View(text);
  if (skel::HasNul(whole)) return invalid();
  skel::TokenReader tokens;
  if (!tokens.Start(whole, u" ")) return invalid();
  std::u16string_view keyword;
  if (tokens.Next(&keyword) != S_OK) return invalid();
  // A whole number token: truncated toward zero; a token that is no number
  // gives 0.
  auto wholeNumber = [&](std::u16string_view token) {
    double d = 0;
    (void)tokens.ToDouble(token, &d);
    return WholeNumber(d);
  };
  std::u16string_view token;
  if (skel::IsKeyword(keyword, u"FIXED")) {
    if (tokens.Next(&token) != S_OK) return invalid();
    // Numbers go straight into the current fields, before they are tested.
    double distance = 0;
    (void)tokens.ToDouble(token, &distance);
    distance_ = distance;
    // An endless distance is no search radius either.
    if (!(distance > 0) || std::isinf(distance)) return badSearch();
    LONG count = 0;
    if (tokens.Next(&token) == S_OK) count = wholeNumber(token);
    pointCount_ = count;
    ApplyFixed(distance, count);
    return skel::BuildSuccess(builder_.Get(), message);
  }
  if (skel::IsKeyword(keyword, u"VARIABLE")) {
    LONG count = 12;
    if (tokens.Next(&token) == S_OK) count = wholeNumber(token);
    pointCount_ = count;
    if (count < 1) return badSearch();
    double distance = 0;
    if (tokens.Next(&token) == S_OK) (void)tokens.ToDouble(token, &distance);
    distance_ = distance;
    ApplyVariable(count, distance);
    return skel::BuildSuccess(builder_.Get(), message);
  }
  return invalid();
}

// ---- Copy and compare ----------------------------------------------------------------

HRESULT GPKaRadius::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto source = QueryAs<IGPKaRadius>(other);
  auto sourcePs = QueryAs<IGPKaRadiusPS>(other);
  if (!source || !sourcePs) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    // Everything is read first, so that a value can be assigned to itself.
    LONG type = GPKaRadiusVariable;
    HRESULT hr = source->get_RadiusType(&type);
    if (FAILED(hr)) return hr;
    double fixedDistance = 0, variableDistance = 0;
    LONG fixedCount = 0, variableCount = 0;
    if (FAILED(hr = sourcePs->QueryRadius(GPKaRadiusFixed, &fixedDistance, &fixedCount)) ||
        FAILED(hr = sourcePs->QueryRadius(GPKaRadiusVariable, &variableDistance, &variableCount)))
      return hr;
    Empty();
    if (type == GPKaRadiusFixed) {
      // The other kind's memory first, then the search itself.
      variableCount_ = variableCount;
      variableDistance_ = variableDistance;
      variableDistanceGiven_ = true;
      Variant count = Variant::Long(fixedCount);
      hr = SetFixed(fixedDistance, &count);
    } else {
      fixedDistance_ = fixedDistance;
      fixedCount_ = fixedCount;
      Variant distance = Variant::Double(variableDistance);
      hr = SetVariable(variableCount, &distance);
    }
    if (FAILED(hr)) return hr;
    return GPValue::Assign(other);
  });
}

HRESULT GPKaRadius::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    auto source = QueryAs<IGPKaRadius>(other);
    auto sourcePs = QueryAs<IGPKaRadiusPS>(other);
    if (!source || !sourcePs) return S_OK;
    LONG type = 0;
    if (FAILED(source->get_RadiusType(&type)) || type != radiusType_) return S_OK;
    double mine = 0, theirs = 0;
    LONG myCount = 0, theirCount = 0;
    if (FAILED(skel::ThrowIfOutOfMemory(QueryRadius(type, &mine, &myCount))) ||
        FAILED(skel::ThrowIfOutOfMemory(sourcePs->QueryRadius(type, &theirs, &theirCount))))
      return S_OK;
    *equal = mine == theirs && myCount == theirCount ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

// ---- Stream record -----------------------------------------------------------------------

HRESULT GPKaRadius::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    double distance = 0;
    LONG count = 0;
    HRESULT hr = QueryRadius(radiusType_, &distance, &count);
    if (FAILED(hr)) return hr;
    hr = SaveValueRecord(stream, kRecordVersion, clearDirty, [&]() -> HRESULT {
      HRESULT h = gp::WriteI32(stream, radiusType_);
      if (SUCCEEDED(h)) h = gp::WriteI32(stream, count);
      if (SUCCEEDED(h)) h = gp::WriteDouble(stream, distance);
      return h;
    });
    return skel::FailureOr(hr);
  });
}

HRESULT GPKaRadius::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    return LoadValueRecord(stream, kRecordVersion, [&](std::uint16_t version) -> HRESULT {
      // The first record held an object that is no longer used.
      HRESULT hr = version == 1 ? gp::LoadAndDropObject(stream) : S_OK;
      std::int32_t type = 0, count = 0;
      double distance = 0;
      if (SUCCEEDED(hr)) hr = gp::ReadI32(stream, &type);
      if (SUCCEEDED(hr)) hr = gp::ReadI32(stream, &count);
      if (SUCCEEDED(hr)) hr = gp::ReadDouble(stream, &distance);
      if (FAILED(hr)) return skel::FailureOf(hr);
      // The record's empty flag stands: applying the search must not clear it.
      const bool recordEmpty = empty_;
      radiusType_ = type;
      hr = SetRadius(type, distance, count);
      empty_ = recordEmpty;
      return hr;
    });
  });
}

// ---- XML form --------------------------------------------------------------------------------

HRESULT GPKaRadius::Serialize(IXMLSerializeData* data) {
  return SerializeValue(
      this, data, kClassName, [&] { return empty_; },
      [&]() -> HRESULT {
        double distance = 0;
        LONG count = 0;
        HRESULT hr = QueryRadius(radiusType_, &distance, &count);
        if (SUCCEEDED(hr))
          hr = skel::AddXmlText(data, u"RadiusType", radiusType_ == GPKaRadiusFixed ? u"FIXED" : u"VARIABLE");
        if (SUCCEEDED(hr)) hr = skel::AddXmlInteger(data, u"SearchCount", count);
        if (SUCCEEDED(hr)) hr = skel::AddXmlDouble(data, u"SearchDistance", distance);
        return FAILED(hr) ? hr : S_OK;
      });
}

HRESULT GPKaRadius::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = GPValue::Deserialize(data);
    if (FAILED(hr)) return hr;
    if (empty_) return S_OK;
    Bstr type;
    LONG count = 0;
    double distance = 0;
    if (skel::ReadXmlText(data, u"RadiusType", &type) != S_OK ||
        skel::ReadXmlInteger(data, u"SearchCount", &count) != S_OK ||
        skel::ReadXmlDouble(data, u"SearchDistance", &distance) != S_OK)
      return E_FAIL;
    hr = SetRadius(EqualsNoCase(type.View(), u"FIXED") ? GPKaRadiusFixed : GPKaRadiusVariable, distance, count);
    if (FAILED(hr)) return hr;
    empty_ = false;
    return S_OK;
  });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaRadius, ::ka::values::GPKaRadius)
KA_DEFINE_CLASS(GPKaRadiusType, ::ka::values::GPKaRadiusType)
