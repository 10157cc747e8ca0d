/*
 * Checks names against two settings, a greatest length and an optional limit on characters.
 * IsValidName and CheckMembership share the tests TooLong and HasForeignCharacter; the first
 * answers with a flag, the second with a message that tells which test failed. The remaining
 * methods copy, compare and persist the two settings. Assign, Load and Deserialize read both into
 * locals before storing either, so a failed read leaves the domain as it was.
 */
#include "library/values/simple/name_domain.h"

#include "library/frame/class_table.h"

namespace ka::values {

namespace {
// Serves two cases in CheckMembership: a value that is not a string, and a string that is too
// long.
constexpr LONG kNotANameOrTooLong = 10381;
constexpr LONG kForeignCharacter = 10383;
}  // namespace

GPKaNameDomain::GPKaNameDomain() {
  SetClassId(CLSID_GPKaNameDomain);
  builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
}

bool GPKaNameDomain::TooLong(std::u16string_view name) const {
  // The sign is tested first because a negative limit cast to size_t would become huge and admit
  // every name. As written, -1 rejects even the empty name, 0 admits just the empty name, and 128
  // admits up to 128 UTF-16 units.
  return maxLength_ < 0 || name.size() > static_cast<std::size_t>(maxLength_);
}

bool GPKaNameDomain::HasForeignCharacter(std::u16string_view name) const {
  // Only the exact true value restricts the characters.
  if (alphaNumericOnly_ != VARIANT_TRUE) return false;
  // An empty name has nothing to object to and passes.
  for (char16_t c : name)
    if (c != u'_' && !IsCharAlphaNumeric(c)) return true;
  return false;
}

HRESULT GPKaNameDomain::put_MaxLength(LONG length) {
  maxLength_ = length;
  dirty_ = true;
  return S_OK;
}

HRESULT GPKaNameDomain::get_MaxLength(LONG* length) { return Answer(length, maxLength_); }

HRESULT GPKaNameDomain::put_AlphaNumericOnly(VARIANT_BOOL only) {
  alphaNumericOnly_ = only;
  dirty_ = true;
  return S_OK;
}

HRESULT GPKaNameDomain::get_AlphaNumericOnly(VARIANT_BOOL* only) { return Answer(only, alphaNumericOnly_); }

HRESULT GPKaNameDomain::IsValidName(BSTR name, VARIANT_BOOL* valid) {
  // An unacceptable name is still a successful call: the verdict is in *valid, and the result code
  // reports a null output pointer.
  if (!valid) return E_POINTER;
  std::u16string_view n = View(name);
  *valid = !TooLong(n) && !HasForeignCharacter(n) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT GPKaNameDomain::CheckMembership(IGPValue* value, IGPMessage** message) {
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IGPValue> unpacked;
    bool done = true;
    HRESULT hr = skel::BeginMembership(builder_.Get(), value, message, &unpacked, &done);
    // When done is set, BeginMembership has already settled the answer and hr is final. Otherwise
    // the checks go on with the unpacked value, not the one passed in.
    if (done) return hr;
    auto text = QueryAs<IGPString>(unpacked.Get());
    if (!text) return skel::BuildMessage(builder_.Get(), E_FAIL, kNotANameOrTooLong, message);
    Bstr name;
    hr = text->get_Value(name.Out());
    if (FAILED(hr)) return hr;
    // Length is tested before characters, so a name that breaks both rules gets the length
    // message. With a limit of 4, "ab cd" yields 10381, although its space would also earn 10383.
    if (TooLong(name.View())) return skel::BuildMessage(builder_.Get(), E_FAIL, kNotANameOrTooLong, message);
    if (HasForeignCharacter(name.View())) return skel::BuildMessage(builder_.Get(), E_FAIL, kForeignCharacter, message);
    return skel::BuildSuccess(builder_.Get(), message);
  });
}

HRESULT GPKaNameDomain::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto source = QueryAs<IGPKaNameDomain>(other);
  if (!source) return E_INVALIDARG;
  LONG length = 0;
  VARIANT_BOOL only = VARIANT_FALSE;
  HRESULT hr = source->get_AlphaNumericOnly(&only);
  if (SUCCEEDED(hr)) hr = source->get_MaxLength(&length);
  if (FAILED(hr)) return hr;
  alphaNumericOnly_ = only;
  maxLength_ = length;
  dirty_ = true;
  return S_OK;
}

HRESULT GPKaNameDomain::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  auto source = QueryAs<IGPKaNameDomain>(other);
  // An object of another kind is unequal, not an error.
  if (!source) return S_OK;
  LONG length = 0;
  VARIANT_BOOL only = VARIANT_FALSE;
  // The flag is compared by its exact value, not its meaning: 0 and 1 both leave characters
  // unrestricted, yet domains holding them are unequal.
  HRESULT hr = source->get_AlphaNumericOnly(&only);
  if (SUCCEEDED(hr)) hr = source->get_MaxLength(&length);
  if (FAILED(hr)) return hr;
  *equal = length == maxLength_ && only == alphaNumericOnly_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT GPKaNameDomain::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  // The record is version, length, flag; Load reads in this same order, so a change here needs a
  // new version number and a matching branch there.
  HRESULT hr = gp::WriteU16(stream, kRecordVersion);
  if (SUCCEEDED(hr)) hr = gp::WriteI32(stream, maxLength_);
  // The flag's 16 bits as they are: only 0xFFFF restricts the characters,
  // and a normalising write would turn any other true-ish value into it.
  if (SUCCEEDED(hr)) hr = gp::WriteU16(stream, static_cast<std::uint16_t>(alphaNumericOnly_));
  if (FAILED(hr)) return ::ka::skel::FailureOf(hr);
  // Reached after every write has succeeded, so a failed save leaves the domain marked as
  // modified.
  if (clearDirty) dirty_ = false;
  return S_OK;
}

HRESULT GPKaNameDomain::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  std::uint16_t version = 0;
  std::int32_t length = 0;
  VARIANT_BOOL only = VARIANT_FALSE;
  // Version 0 is accepted and read with the same layout as version 1; anything newer is refused
  // before its fields are read.
  if (FAILED(gp::ReadU16(stream, &version)) || version > kRecordVersion) return E_FAIL;
  if (FAILED(gp::ReadI32(stream, &length)) || FAILED(gp::ReadBool(stream, &only))) return E_FAIL;
  maxLength_ = length;
  alphaNumericOnly_ = only;
  dirty_ = false;
  return S_OK;
}

HRESULT GPKaNameDomain::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = skel::SetXmlType(data, kClassName);
    // XML holds only true and false: write what the flag means.
    if (SUCCEEDED(hr))
      hr = skel::AddXmlBoolean(data, u"AlphaNumericOnly",
                               alphaNumericOnly_ == VARIANT_TRUE ? VARIANT_TRUE : VARIANT_FALSE);
    if (SUCCEEDED(hr)) hr = skel::AddXmlInteger(data, u"MaxLength", maxLength_);
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT GPKaNameDomain::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    VARIANT_BOOL only = VARIANT_FALSE;
    LONG length = 0;
    // Both elements are required: any answer other than S_OK, including a success code such as
    // S_FALSE, fails the whole read.
    if (skel::ReadXmlBoolean(data, u"AlphaNumericOnly", &only) != S_OK) return E_FAIL;
    if (skel::ReadXmlInteger(data, u"MaxLength", &length) != S_OK) return E_FAIL;
    alphaNumericOnly_ = only;
    maxLength_ = length;
    return S_OK;
  });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaNameDomain, ::ka::values::GPKaNameDomain)
