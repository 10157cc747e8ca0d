/*
 * Presents a host number remap as a geoprocessing value that can be set from text, copied,
 * compared, streamed and written to XML. The mapping calls go straight to the host object, while
 * the text, stream and XML work is done by helpers in the remap namespace. The same object is held
 * twice, as remap_ and as numbers_, and put_Remap sets the two together. Construction and Empty
 * both end in Reset, which supplies a new remap when none is held. Assign, Load and Deserialize
 * finish their new remap on the side and hand it to put_Remap only when it is complete.
 */
#include "values/remap/number_remap.h"

#include <array>

#include "frame/class_table.h"

namespace ka::values {

namespace {

constexpr skel::TypeDescriptor kNumberRemapType{
    u"GPKaNumberRemap", 1072, &CLSID_GPKaNumberRemapType, &CLSID_GPKaNumberRemap,
    &CLSID_GPKaRemapCtrl, &IGPKaNumberRemapType::iid, &IGPKaNumberRemap::iid,
};

// Record version by document version code.
constexpr std::array<std::uint16_t, 6> kSaveVersions{1, 2, 2, 3, 3, 4};

}  // namespace

// What sets this data type apart is all in the descriptor; the class adds no other method of its
// own.
GPKaNumberRemapType::GPKaNumberRemapType() { SetFields(skel::MakeTypeFields(kNumberRemapType)); }

// ---- GPKaNumberRemap -----------------------------------------------------------------

GPKaNumberRemap::GPKaNumberRemap() : RemapValueBase(false) {
  SetClassIds(CLSID_GPKaNumberRemap, CLSID_GPKaNumberRemapType);
  // Reset can reach the virtual put_Remap, which during construction resolves to this class's
  // version and not to an override further down.
  Reset();
  builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
}

// A number remap already held is kept with its entries. If the host object cannot be made,
// numbers_ stays null and the mapping calls answer E_FAIL.
void GPKaNumberRemap::Reset() {
  if (!numbers_) {
    ComPtr<IRemap> fresh;
    if (SUCCEEDED(remap::NewHostRemap(GPKaRemapKindNumber, &fresh))) put_Remap(fresh.Get());
  }
  empty_ = false;
}

// Succeeds for a remap of another kind too: remap_ then holds it, but numbers_ is null, so the
// mapping calls fail until a number remap is put in or Empty makes a new one.
HRESULT GPKaNumberRemap::put_Remap(IRemap* remap) {
  remap_ = remap;
  numbers_ = QueryAs<INumberRemap>(remap);
  return S_OK;
}

HRESULT GPKaNumberRemap::get_RemapKind(LONG* kind) {
  if (!kind) return E_POINTER;
  *kind = GPKaRemapKindNumber;
  return S_OK;
}

// Reports success and leaves the held remap as it is; the arguments are ignored.
HRESULT GPKaNumberRemap::BuildDefaultRemap(IGPValue*, IUnknown*, IGPValue*, VARIANT_BOOL) { return S_OK; }

HRESULT GPKaNumberRemap::get_RemapCode(LONG* code) {
  if (!code) return E_POINTER;
  *code = 9;
  return S_OK;
}

// The rounding members answer E_NOTIMPL and write nothing to their out parameters, so a caller
// must look at the result before reading one.
HRESULT GPKaNumberRemap::get_RoundingUse(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT GPKaNumberRemap::put_RoundingUse(VARIANT_BOOL) { return E_NOTIMPL; }
HRESULT GPKaNumberRemap::get_RoundingOption(LONG*) { return E_NOTIMPL; }
HRESULT GPKaNumberRemap::put_RoundingOption(LONG) { return E_NOTIMPL; }
HRESULT GPKaNumberRemap::get_RoundingValue(LONG*) { return E_NOTIMPL; }
HRESULT GPKaNumberRemap::put_RoundingValue(LONG) { return E_NOTIMPL; }
HRESULT GPKaNumberRemap::ApplyRounding(IUnknown*) { return E_NOTIMPL; }

// From here to HasOverlaps the result is the host remap's own, or E_FAIL when no number remap is
// held.
HRESULT GPKaNumberRemap::MapValue(double value, LONG newValue) {
  return ForwardNumbers([&](INumberRemap* n) { return n->MapValue(value, newValue); });
}
HRESULT GPKaNumberRemap::MapRange(double from, double to, LONG newValue) {
  return ForwardNumbers([&](INumberRemap* n) { return n->MapRange(from, to, newValue); });
}
HRESULT GPKaNumberRemap::MapValueToNoData(double value) {
  return ForwardNumbers([&](INumberRemap* n) { return n->MapValueToNoData(value); });
}
HRESULT GPKaNumberRemap::MapRangeToNoData(double from, double to) {
  return ForwardNumbers([&](INumberRemap* n) { return n->MapRangeToNoData(from, to); });
}
HRESULT GPKaNumberRemap::QueryRecord(LONG index, double* from, double* to, LONG* newValue, VARIANT_BOOL* toNoData) {
  return ForwardNumbers([&](INumberRemap* n) { return n->QueryRecord(index, from, to, newValue, toNoData); });
}
HRESULT GPKaNumberRemap::Lookup(double value, LONG* newValue, VARIANT_BOOL* toNoData) {
  return ForwardNumbers([&](INumberRemap* n) { return n->Lookup(value, newValue, toNoData); });
}
HRESULT GPKaNumberRemap::get_Range(double* min, double* max) {
  return ForwardNumbers([&](INumberRemap* n) { return n->get_Range(min, max); });
}
HRESULT GPKaNumberRemap::HasOverlaps(VARIANT_BOOL* overlaps) {
  return ForwardNumbers([&](INumberRemap* n) { return n->HasOverlaps(overlaps); });
}

HRESULT GPKaNumberRemap::Empty() {
  HRESULT hr = GPValue::Empty();
  // Both pointers go before Reset, which makes a new remap only when numbers_ is null; without
  // this the old entries would survive. Reset also clears empty_, so the value ends up holding a
  // remap without entries, not marked empty.
  remap_.Reset();
  numbers_.Reset();
  Reset();
  return hr;
}

HRESULT GPKaNumberRemap::GetAsText(BSTR* text) { return Text(GPKaRemapKindNumber, text); }

// The text is tried first as the name of a remap table and only then as a list of records. A text
// that is refused is reported through the message, with E_FAIL as the code given to the builder
// where a message code is known.
HRESULT GPKaNumberRemap::SetAsText(BSTR text, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    // Drops the old entries so that the result holds only what the text gives. They do not come
    // back if the text is refused.
    Empty();
    ComPtr<IUnknown> table;
    HRESULT hr = remap::FindRemapTable(View(text), &table);
    if (FAILED(hr)) return hr;
    // Only S_OK means that a table was found; another success code goes on to the record parser.
    if (hr == S_OK) {
      if (FAILED(LoadFromTable(table.Get())))
        return skel::BuildMessage(builder_.Get(), E_FAIL, remap::kMsgTableNotLoaded, message);
      SetModified();
      return skel::BuildSuccess(builder_.Get(), message);
    }
    // Empty has just asked for a new remap, so a null here means that none could be made.
    if (!numbers_) return E_FAIL;
    ComPtr<IGPTokenizer> tokenizer = skel::MakeHostObject<IGPTokenizer>(CLSID_GPTokenizer);
    if (!tokenizer) return E_FAIL;
    remap::ParseResult result;
    hr = remap::ParseNumberRecords(View(text), tokenizer.Get(), remap_.Get(), numbers_.Get(), &result);
    if (FAILED(hr)) return hr;
    // Marked before the outcome is looked at, because Empty has replaced the old entries even when
    // the text is refused.
    SetModified();
    switch (result.kind) {
      case remap::ParseResult::Kind::Success:
        return skel::BuildSuccess(builder_.Get(), message);
      case remap::ParseResult::Kind::Code:
        return skel::BuildMessage(builder_.Get(), E_FAIL, result.code, message);
      // Both invalid kinds leave the switch and share the invalid-value message below; they differ
      // only in that InvalidError has its type set to error.
      case remap::ParseResult::Kind::InvalidValue:
      case remap::ParseResult::Kind::InvalidError:
        break;
    }
    hr = skel::BuildInvalidValue(builder_.Get(), this, message);
    if (*message && result.kind == remap::ParseResult::Kind::InvalidError) (*message)->put_Type(GPMessageTypeError);
    return hr;
  });
}

// The source's remap is cloned, so later edits to one value do not show in the other. The base
// part is assigned last, so a clone that fails leaves this value untouched. A source that holds no
// remap leaves the one here in place.
HRESULT GPKaNumberRemap::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto numbers = QueryAs<IGPKaNumberRemap>(other);
  auto remaps = QueryAs<IGPKaRemap>(other);
  if (!numbers || !remaps) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IRemap> theirs;
    HRESULT hr = remaps->get_Remap(theirs.Put());
    if (FAILED(hr)) return hr;
    if (theirs) {
      ComPtr<IRemap> copy;
      hr = remap::CloneRemap(theirs.Get(), &copy);
      if (FAILED(hr)) return hr;
      put_Remap(copy.Get());
    }
    return GPValue::Assign(other);
  });
}

// Compares the remaps alone. A value of another kind is a plain "not equal" with S_OK, where
// Assign would answer E_INVALIDARG.
HRESULT GPKaNumberRemap::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  auto numbers = QueryAs<IGPKaNumberRemap>(other);
  auto remaps = QueryAs<IGPKaRemap>(other);
  if (!numbers || !remaps) return S_OK;
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IRemap> theirs;
    HRESULT hr = remaps->get_Remap(theirs.Put());
    if (FAILED(hr)) return hr;
    bool same = false;
    hr = remap::RemapsEqual(remap_.Get(), theirs.Get(), &same);
    if (FAILED(hr)) return hr;
    *equal = same ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

// Writes the record version, the base record and the remap body, in the order in which Load reads
// them.
HRESULT GPKaNumberRemap::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    std::uint16_t version = gp::SaveVersionFor(stream, kSaveVersions);
    // Checked before the first write, so a document version that cannot take the record gets no
    // bytes at all.
    if (version == gp::kCannotWrite) return E_FAIL;
    // Never without a remap: one the value lost is written as empty.
    ComPtr<IRemap> held = remap_;
    if (!held && FAILED(remap::NewHostRemap(GPKaRemapKindNumber, &held))) return E_FAIL;
    HRESULT hr = gp::WriteU16(stream, version);
    // The base gets 0 for clearDirty so that the flag is not cleared before the body is written;
    // it is cleared below once everything has succeeded.
    if (SUCCEEDED(hr)) hr = GPValue::Save(stream, 0);
    if (SUCCEEDED(hr)) hr = remap::SaveRemapBody(stream, version, GPKaRemapKindNumber, held.Get());
    if (FAILED(hr)) return hr;
    if (clearDirty) dirty_ = false;
    return S_OK;
  });
}

HRESULT GPKaNumberRemap::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    // The base record is applied as it is read; a record that breaks off
    // later must leave the value as it was.
    const bool wasEmpty = empty_;
    const bool wasDirty = dirty_;
    // Restores only the two flags. The remap needs no undoing, since put_Remap runs after the last
    // step that can fail.
    auto fail = [&] {
      empty_ = wasEmpty;
      dirty_ = wasDirty;
      return E_FAIL;
    };
    std::uint16_t version = 0;
    // Nothing has been applied yet, so this exit needs no restoring. Versions above 4 are refused.
    if (FAILED(gp::ReadU16(stream, &version)) || version > kNewestRecord) return E_FAIL;
    if (FAILED(GPValue::Load(stream))) return fail();
    remap::LoadedBody body;
    if (FAILED(remap::LoadRemapBody(stream, version, GPKaRemapKindNumber, &body))) return fail();
    // Applied while the loaded remap is still apart from the value, so a failure leaves the held
    // one alone.
    if (body.noDataMapped && FAILED(body.remap->MapNoData(body.noDataValue))) return fail();
    put_Remap(body.remap.Get());
    dirty_ = false;
    return S_OK;
  });
}

HRESULT GPKaNumberRemap::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = skel::SetXmlType(data, kClassName);
    if (SUCCEEDED(hr)) hr = GPValue::Serialize(data);
    if (FAILED(hr)) return hr;
    // An empty value writes just its type and the base part.
    if (empty_ || !remap_) return S_OK;
    return remap::SerializeRemapElements(data, GPKaRemapKindNumber, remap_.Get());
  });
}

HRESULT GPKaNumberRemap::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = GPValue::Deserialize(data);
    if (FAILED(hr)) return hr;
    // The base part has set empty_ by now. Serialize writes no remap elements for an empty value,
    // so there are none to look for.
    if (empty_) return S_OK;
    ComPtr<IRemap> read;
    hr = remap::DeserializeRemapElements(data, GPKaRemapKindNumber, &read);
    if (FAILED(hr)) return hr;
    put_Remap(read.Get());
    return S_OK;
  });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaNumberRemap, ::ka::values::GPKaNumberRemap)
KA_DEFINE_CLASS(GPKaNumberRemapType, ::ka::values::GPKaNumberRemapType)
