/*
 * Implements the string remap value on top of a host remap object that it holds through two
 * pointers, the general remap_ and the string view strings_. Record calls are forwarded to
 * strings_, while text, stream and XML go through the shared remap helpers. SetAsText empties the
 * value first, then tries the text as a table path and only then as records. Loading and cloning
 * build a separate remap and hand it to put_Remap once it is complete, so a failed read or copy
 * does not replace the held one.
 */
#include "values/remap/string_remap.h"

#include <array>

#include "frame/class_table.h"

namespace ka::values {

namespace {

constexpr skel::TypeDescriptor kStringRemapType{
    u"GPKaStringRemap", 1072, &CLSID_GPKaStringRemapType, &CLSID_GPKaStringRemap,
    &CLSID_GPKaRemapCtrl, &IGPKaStringRemapType::iid, &IGPKaStringRemap::iid,
};

// Record version by document version code.
constexpr std::array<std::uint16_t, 6> kSaveVersions{1, 2, 2, 3, 3, 4};

}  // namespace

GPKaStringRemapType::GPKaStringRemapType() { SetFields(skel::MakeTypeFields(kStringRemapType)); }

// ---- GPKaStringRemap -----------------------------------------------------------------

GPKaStringRemap::GPKaStringRemap() : RemapValueBase(false) {
  SetClassIds(CLSID_GPKaStringRemap, CLSID_GPKaStringRemapType);
  Reset();
  builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
}

// Creates a remap only when strings_ is null. If the host cannot create one, strings_ stays null
// and the forwarded calls answer E_FAIL. Clearing empty_ means that a value without records still
// counts as a value.
void GPKaStringRemap::Reset() {
  if (!strings_) {
    ComPtr<IRemap> fresh;
    if (SUCCEEDED(remap::NewHostRemap(GPKaRemapKindString, &fresh))) put_Remap(fresh.Get());
  }
  empty_ = false;
}

// Keeps the given object itself, not a copy. The call succeeds even if the object is no string
// remap; strings_ is then null and the record calls fail with E_FAIL.
HRESULT GPKaStringRemap::put_Remap(IRemap* remap) {
  remap_ = remap;
  strings_ = QueryAs<IStringRemap>(remap);
  return S_OK;
}

HRESULT GPKaStringRemap::get_RemapKind(LONG* kind) {
  if (!kind) return E_POINTER;
  *kind = GPKaRemapKindString;
  return S_OK;
}

// Succeeds without touching the remap or reading its arguments.
HRESULT GPKaStringRemap::BuildDefaultRemap(IGPValue*, IUnknown*, IGPValue*, VARIANT_BOOL) { return S_OK; }

HRESULT GPKaStringRemap::get_RemapCode(LONG* code) {
  if (!code) return E_POINTER;
  *code = 0;
  return S_OK;
}

HRESULT GPKaStringRemap::get_RoundingUse(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT GPKaStringRemap::put_RoundingUse(VARIANT_BOOL) { return E_NOTIMPL; }
HRESULT GPKaStringRemap::get_RoundingOption(LONG*) { return E_NOTIMPL; }
HRESULT GPKaStringRemap::put_RoundingOption(LONG) { return E_NOTIMPL; }
HRESULT GPKaStringRemap::get_RoundingValue(LONG*) { return E_NOTIMPL; }
HRESULT GPKaStringRemap::put_RoundingValue(LONG) { return E_NOTIMPL; }
HRESULT GPKaStringRemap::ApplyRounding(IUnknown*) { return E_NOTIMPL; }

HRESULT GPKaStringRemap::MapText(BSTR text, LONG newValue) {
  return ForwardStrings([&](IStringRemap* s) { return s->MapText(text, newValue); });
}
HRESULT GPKaStringRemap::MapTextToNoData(BSTR text) {
  return ForwardStrings([&](IStringRemap* s) { return s->MapTextToNoData(text); });
}
HRESULT GPKaStringRemap::QueryRecord(LONG index, BSTR* text, LONG* newValue, VARIANT_BOOL* toNoData) {
  return ForwardStrings([&](IStringRemap* s) { return s->QueryRecord(index, text, newValue, toNoData); });
}
HRESULT GPKaStringRemap::Lookup(BSTR text, LONG* newValue, VARIANT_BOOL* toNoData) {
  return ForwardStrings([&](IStringRemap* s) { return s->Lookup(text, newValue, toNoData); });
}
HRESULT GPKaStringRemap::FindText(BSTR text, LONG* index) {
  return ForwardStrings([&](IStringRemap* s) { return s->FindText(text, index); });
}

HRESULT GPKaStringRemap::Empty() {
  HRESULT hr = GPValue::Empty();
  // Both pointers must be released before Reset, which does nothing new while strings_ is still
  // set.
  remap_.Reset();
  strings_.Reset();
  Reset();
  return hr;
}

HRESULT GPKaStringRemap::GetAsText(BSTR* text) { return Text(GPKaRemapKindString, text); }

HRESULT GPKaStringRemap::SetAsText(BSTR text, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    // The old records go before the text is examined, so a text that is refused does not bring
    // them back.
    Empty();
    ComPtr<IUnknown> table;
    HRESULT hr = remap::FindRemapTable(View(text), &table);
    if (FAILED(hr)) return hr;
    // S_FALSE means that no table was found, and the text is then parsed as records. A table that
    // is found but cannot be loaded is reported in the message, with no attempt at parsing.
    if (hr == S_OK) {
      if (FAILED(LoadFromTable(table.Get())))
        return skel::BuildMessage(builder_.Get(), E_FAIL, remap::kMsgTableNotLoaded, message);
      SetModified();
      return skel::BuildSuccess(builder_.Get(), message);
    }
    // Still null when Reset could not get a remap from the host.
    if (!strings_) return E_FAIL;
    // One tokenizer splits the records, a second each record's fields.
    ComPtr<IGPTokenizer> records = skel::MakeHostObject<IGPTokenizer>(CLSID_GPTokenizer);
    ComPtr<IGPTokenizer> fields = skel::MakeHostObject<IGPTokenizer>(CLSID_GPTokenizer);
    remap::ParseResult result;
    hr = remap::ParseStringRecords(View(text), records.Get(), fields.Get(), remap_.Get(), strings_.Get(), &result);
    if (FAILED(hr)) return hr;
    // Set before the result is examined, because even a refused text has already emptied the
    // value.
    SetModified();
    switch (result.kind) {
      case remap::ParseResult::Kind::Success:
        return skel::BuildSuccess(builder_.Get(), message);
      case remap::ParseResult::Kind::Code:
        return skel::BuildMessage(builder_.Get(), E_FAIL, result.code, message);
      case remap::ParseResult::Kind::InvalidValue:
      case remap::ParseResult::Kind::InvalidError:
        break;
    }
    // Both invalid kinds share this message; InvalidError only raises its type to an error
    // afterwards. The pointer is tested because building may have left no message.
    hr = skel::BuildInvalidValue(builder_.Get(), this, message);
    if (*message && result.kind == remap::ParseResult::Kind::InvalidError) (*message)->put_Type(GPMessageTypeError);
    return hr;
  });
}

HRESULT GPKaStringRemap::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto strings = QueryAs<IGPKaStringRemap>(other);
  auto remaps = QueryAs<IGPKaRemap>(other);
  // Copying from another kind of value is an error, whereas IsEqual simply answers false for it.
  if (!strings || !remaps) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IRemap> theirs;
    HRESULT hr = remaps->get_Remap(theirs.Put());
    if (FAILED(hr)) return hr;
    if (theirs) {
      ComPtr<IRemap> copy;
      // A copy is needed because put_Remap keeps the object it is given: with a shared remap, a
      // record added to one value would appear in both. A failed copy returns before anything here
      // has changed.
      hr = remap::CloneRemap(theirs.Get(), &copy);
      if (FAILED(hr)) return hr;
      put_Remap(copy.Get());
    }
    return GPValue::Assign(other);
  });
}

HRESULT GPKaStringRemap::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  auto strings = QueryAs<IGPKaStringRemap>(other);
  auto remaps = QueryAs<IGPKaRemap>(other);
  if (!strings || !remaps) return S_OK;
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IRemap> theirs;
    HRESULT hr = remaps->get_Remap(theirs.Put());
    if (FAILED(hr)) return hr;
    bool same = false;
    // Only the remaps are compared; the empty and dirty flags play no part.
    hr = remap::RemapsEqual(remap_.Get(), theirs.Get(), &same);
    if (FAILED(hr)) return hr;
    *equal = same ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT GPKaStringRemap::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    std::uint16_t version = gp::SaveVersionFor(stream, kSaveVersions);
    if (version == gp::kCannotWrite) return E_FAIL;
    ComPtr<IRemap> held = remap_;
    // The stand-by remap is held only in a local, so saving writes an empty body without changing
    // the value.
    if (!held && FAILED(remap::NewHostRemap(GPKaRemapKindString, &held))) return E_FAIL;
    HRESULT hr = gp::WriteU16(stream, version);
    // Passes 0 so that the base does not clear the dirty flag by itself; that waits until the body
    // has been written too. Load reads the same order: version, base part, remap body.
    if (SUCCEEDED(hr)) hr = GPValue::Save(stream, 0);
    if (SUCCEEDED(hr)) hr = remap::SaveRemapBody(stream, version, GPKaRemapKindString, held.Get());
    if (FAILED(hr)) return hr;
    if (clearDirty) dirty_ = false;
    return S_OK;
  });
}

HRESULT GPKaStringRemap::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    const bool wasEmpty = empty_;
    const bool wasDirty = dirty_;
    // The base Load may already have changed these flags when a later step fails, so they are put
    // back. The held remap needs no such care, as it is replaced only after the last step that can
    // fail.
    auto fail = [&] {
      empty_ = wasEmpty;
      dirty_ = wasDirty;
      return E_FAIL;
    };
    std::uint16_t version = 0;
    if (FAILED(gp::ReadU16(stream, &version)) || version > kNewestRecord) return E_FAIL;
    if (FAILED(GPValue::Load(stream))) return fail();
    remap::LoadedBody body;
    if (FAILED(remap::LoadRemapBody(stream, version, GPKaRemapKindString, &body))) return fail();
    // Applied to the new remap before it is taken over, so a failure here still leaves the old one
    // in place.
    if (body.noDataMapped && FAILED(body.remap->MapNoData(body.noDataValue))) return fail();
    put_Remap(body.remap.Get());
    dirty_ = false;
    return S_OK;
  });
}

HRESULT GPKaStringRemap::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = skel::SetXmlType(data, kClassName);
    if (SUCCEEDED(hr)) hr = GPValue::Serialize(data);
    if (FAILED(hr)) return hr;
    // An empty value writes only the type and the base part. Deserialize stops at the same point
    // when the base reads back as empty.
    if (empty_ || !remap_) return S_OK;
    return remap::SerializeRemapElements(data, GPKaRemapKindString, remap_.Get());
  });
}

HRESULT GPKaStringRemap::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = GPValue::Deserialize(data);
    if (FAILED(hr)) return hr;
    if (empty_) return S_OK;
    ComPtr<IRemap> read;
    hr = remap::DeserializeRemapElements(data, GPKaRemapKindString, &read);
    if (FAILED(hr)) return hr;
    put_Remap(read.Get());
    return S_OK;
  });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaStringRemap, ::ka::values::GPKaStringRemap)
KA_DEFINE_CLASS(GPKaStringRemapType, ::ka::values::GPKaStringRemapType)
