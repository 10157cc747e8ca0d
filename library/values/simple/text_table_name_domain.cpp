/*
 * Accepts a table value by the file extension of its catalog path and answers with a host message.
 * CheckMembership takes the extension through PathExtension and compares it, ignoring case, with
 * the one stored in extension_. That setting is the only state that is copied, compared and
 * persisted; the message builder is made once in the constructor and belongs to the object.
 */
#include "library/values/simple/text_table_name_domain.h"

#include <filesystem>

#include "framework/data_services.h"
#include "library/frame/class_table.h"

namespace ka::values {

namespace {
constexpr LONG kNotATable = 10386;
constexpr LONG kWrongExtension = 10387;
}  // namespace

// Only the last suffix counts: "roads.tar.gz" gives ".gz". A name that ends in a dot, "roads.",
// gives "." and so does not count as having no extension.
std::u16string PathExtension(std::u16string_view path) {
  // The file system library's rule, on the UTF-8 form of the path.
  std::filesystem::path p(Utf16ToUtf8(path));
  return Utf8ToUtf16(p.extension().string());
}

GPKaTextTableNameDomain::GPKaTextTableNameDomain() {
  SetClassId(CLSID_GPKaTextTableNameDomain);
  builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
}

// The text is stored as given. PathExtension keeps the dot, so the setting has to carry it too:
// ".txt" accepts roads.txt, "txt" does not.
HRESULT GPKaTextTableNameDomain::put_Extension(BSTR extension) {
  return skel::Guarded([&] {
    extension_.assign(View(extension));
    dirty_ = true;
    return S_OK;
  });
}

HRESULT GPKaTextTableNameDomain::get_Extension(BSTR* extension) {
  if (!extension) return E_POINTER;
  *extension = nullptr;
  // An empty setting comes back as a null BSTR with S_OK, which by COM convention is the same as
  // an empty string.
  if (extension_.empty()) return S_OK;
  return skel::Guarded([&] {
    *extension = Bstr(extension_).Detach();
    return S_OK;
  });
}

HRESULT GPKaTextTableNameDomain::CheckMembership(IGPValue* value, IGPMessage** message) {
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IGPValue> unpacked;
    bool done = true;
    HRESULT hr = skel::BeginMembership(builder_.Get(), value, message, &unpacked, &done);
    // When done is set, the helper has already settled the answer and hr is returned as it is;
    // otherwise unpacked holds the value to test.
    if (done) return hr;
    auto table = QueryAs<IDETable>(unpacked.Get());
    auto element = QueryAs<IDataElement>(unpacked.Get());
    if (!table || !element) return skel::BuildMessage(builder_.Get(), E_FAIL, kNotATable, message);
    Bstr path;
    hr = element->get_CatalogPath(path.Out());
    if (FAILED(hr)) return hr;
    const std::u16string extension = PathExtension(path.View());
    // An empty setting demands a path without extension, so it refuses roads.txt instead of
    // accepting everything. With ".txt" set, ROADS.TXT passes and a plain roads fails.
    const bool pass =
        extension_.empty() ? extension.empty() : !extension.empty() && EqualsNoCase(extension, extension_);
    if (!pass) return skel::BuildMessage(builder_.Get(), E_FAIL, kWrongExtension, message);
    return skel::BuildSuccess(builder_.Get(), message);
  });
}

HRESULT GPKaTextTableNameDomain::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto source = QueryAs<IGPKaTextTableNameDomain>(other);
  if (!source) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    Bstr extension;
    HRESULT hr = source->get_Extension(extension.Out());
    if (FAILED(hr)) return hr;
    extension_.assign(extension.View());
    dirty_ = true;
    return S_OK;
  });
}

HRESULT GPKaTextTableNameDomain::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    auto source = QueryAs<IGPKaTextTableNameDomain>(other);
    // An object of another class is simply not equal, S_OK with VARIANT_FALSE, whereas Assign
    // refuses it with E_INVALIDARG.
    if (!source) return S_OK;
    Bstr extension;
    HRESULT hr = source->get_Extension(extension.Out());
    if (FAILED(hr)) return hr;
    *equal = EqualsNoCase(extension.View(), extension_) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT GPKaTextTableNameDomain::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = gp::WriteU16(stream, kRecordVersion);
    if (SUCCEEDED(hr)) hr = gp::WriteText(stream, extension_);
    if (FAILED(hr)) return ::ka::skel::FailureOf(hr);
    if (clearDirty) dirty_ = false;
    return S_OK;
  });
}

HRESULT GPKaTextTableNameDomain::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    std::uint16_t version = 0;
    // Versions up to kRecordVersion are read alike and a higher one is refused, since its layout
    // is not known here.
    if (FAILED(gp::ReadU16(stream, &version)) || version > kRecordVersion) return E_FAIL;
    Bstr extension;
    if (HRESULT failed_ = gp::ReadText(stream, extension.Out()); FAILED(failed_)) return ::ka::skel::FailureOf(failed_);
    // Assigned only after the text was read, so a failed load keeps the old setting.
    extension_.assign(extension.View());
    dirty_ = false;
    return S_OK;
  });
}

HRESULT GPKaTextTableNameDomain::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = skel::SetXmlType(data, kClassName);
    if (SUCCEEDED(hr)) hr = skel::AddXmlText(data, u"Extension", extension_);
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT GPKaTextTableNameDomain::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    Bstr extension;
    // Anything but S_OK fails, a missing element included: Serialize writes the element even when
    // the setting is empty.
    if (skel::ReadXmlText(data, u"Extension", &extension) != S_OK) return E_FAIL;
    extension_.assign(extension.View());
    return S_OK;
  });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaTextTableNameDomain, ::ka::values::GPKaTextTableNameDomain)
