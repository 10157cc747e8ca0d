/*
 * Holds a list of remap kinds and tells whether a given value is a remap of one of them.
 * CheckMembership unpacks the value, asks it for its kind and answers with a message; the other
 * methods edit, copy, compare or store the list. All of them work on kinds_, which AddKind keeps
 * free of duplicates, while dirty_ records changes until a save that clears it or a load. The
 * stream form stores the kinds as numbers, the XML form as names.
 */
#include "values/remap/remap_domain.h"

#include <algorithm>

#include "frame/class_table.h"

namespace ka::values {

namespace {

constexpr LONG kMsgNotARemap = 10379;
constexpr LONG kMsgKindNotAllowed = 10380;

const char16_t* KindName(LONG kind) {
  switch (kind) {
    case GPKaRemapKindNumber:
      return u"NUMBER";
    case GPKaRemapKindString:
      return u"STRING";
    default:
      return u"NONE";
  }
}

// Reverses KindName without regard to case. Names it does not know, NONE among them, become
// GPKaRemapKindOther, so a kind that is neither number nor string returns from XML as that one
// value.
LONG KindOfName(std::u16string_view name) {
  if (EqualsNoCase(name, u"NUMBER")) return GPKaRemapKindNumber;
  if (EqualsNoCase(name, u"STRING")) return GPKaRemapKindString;
  return GPKaRemapKindOther;
}

}  // namespace

GPKaRemapDomain::GPKaRemapDomain() {
  SetClassId(CLSID_GPKaRemapDomain);
  builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
}

bool GPKaRemapDomain::Has(LONG kind) const { return std::find(kinds_.begin(), kinds_.end(), kind) != kinds_.end(); }

HRESULT GPKaRemapDomain::get_KindCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(kinds_.size());
  return S_OK;
}

HRESULT GPKaRemapDomain::get_Kind(LONG index, LONG* kind) {
  if (!kind) return E_POINTER;
  // The caller keeps to 0 .. count - 1; anything else reads nothing.
  if (index < 0 || static_cast<std::size_t>(index) >= kinds_.size()) return E_INVALIDARG;
  *kind = kinds_[static_cast<std::size_t>(index)];
  return S_OK;
}

// Adding a kind that is present succeeds and leaves dirty_ alone. The push may throw, hence the
// guard, which RemoveKind does without.
HRESULT GPKaRemapDomain::AddKind(LONG kind) {
  return skel::Guarded([&] {
    if (!Has(kind)) {
      kinds_.push_back(kind);
      dirty_ = true;
    }
    return S_OK;
  });
}

// Later kinds move down by one: with three kinds, removing index 0 makes the former index 1 the
// new 0. A caller removing while it counts upwards must allow for that. An absent kind is no error
// and does not mark the domain changed.
HRESULT GPKaRemapDomain::RemoveKind(LONG kind) {
  auto it = std::find(kinds_.begin(), kinds_.end(), kind);
  if (it != kinds_.end()) {
    kinds_.erase(it);
    dirty_ = true;
  }
  return S_OK;
}

HRESULT GPKaRemapDomain::HasKind(LONG kind, VARIANT_BOOL* has) {
  if (!has) return E_POINTER;
  *has = Has(kind) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT GPKaRemapDomain::CheckMembership(IGPValue* value, IGPMessage** message) {
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IGPValue> unpacked;
    bool done = true;
    HRESULT hr = skel::BeginMembership(builder_.Get(), value, message, &unpacked, &done);
    // When done is set the answer is already settled, and the result is passed on as it is.
    if (done) return hr;
    // The answer is always a message; the host's own comes first, and the
    // builder's replaces it.
    ComPtr<IGPMessage> placed = skel::MakeHostObject<IGPMessage>(CLSID_GPMessage);
    if (!placed) return S_FALSE;
    ComPtr<IGPMessage> built;
    // The interface is asked for only as a test; the kind itself comes from IGPKaRemapPS below.
    if (!QueryAs<IGPKaRemap>(unpacked.Get())) {
      hr = skel::BuildMessage(builder_.Get(), E_FAIL, kMsgNotARemap, built.Put());
    } else {
      LONG kind = 0;
      auto support = QueryAs<IGPKaRemapPS>(unpacked.Get());
      HRESULT kindStatus = support ? support->get_RemapKind(&kind) : E_NOINTERFACE;
      // The status is tested before the kind, because kind is still 0 when the call was not made,
      // and 0 might be in the list. A remap without IGPKaRemapPS is thus reported as a kind that
      // is not allowed.
      if (SUCCEEDED(kindStatus) && Has(kind))
        hr = skel::BuildSuccess(builder_.Get(), built.Put());
      else
        hr = skel::BuildMessage(builder_.Get(), E_FAIL, kMsgKindNotAllowed, built.Put());
    }
    *message = built ? built.Detach() : placed.Detach();
    return hr;
  });
}

// Reads the source through its interface, so another implementation of IGPKaRemapDomain will do. A
// read that fails part way leaves the kinds here untouched, since the list is replaced only after
// the last one is in.
HRESULT GPKaRemapDomain::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto source = QueryAs<IGPKaRemapDomain>(other);
  if (!source) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    // Read first: assigning a domain to itself keeps its kinds.
    LONG count = 0;
    HRESULT hr = source->get_KindCount(&count);
    if (FAILED(hr)) return hr;
    std::vector<LONG> theirs;
    for (LONG i = 0; i < count; ++i) {
      LONG kind = 0;
      hr = source->get_Kind(i, &kind);
      if (FAILED(hr)) return hr;
      theirs.push_back(kind);
    }
    kinds_.clear();
    // AddKind drops repeats, so a source listing one kind twice yields it once.
    for (LONG kind : theirs) AddKind(kind);
    // AddKind marks a change only when it adds something; with an empty source the clearing alone
    // would go unmarked.
    dirty_ = true;
    return S_OK;
  });
}

// Order does not count: number, string equals string, number. Equal counts plus finding each of
// the other's kinds here is enough for lists without duplicates.
HRESULT GPKaRemapDomain::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  auto source = QueryAs<IGPKaRemapDomain>(other);
  if (!source) return S_OK;
  LONG count = 0;
  HRESULT hr = source->get_KindCount(&count);
  if (FAILED(hr)) return hr;
  if (static_cast<std::size_t>(count) != kinds_.size() || count < 0) return S_OK;
  for (LONG i = 0; i < count; ++i) {
    LONG kind = 0;
    hr = source->get_Kind(i, &kind);
    if (FAILED(hr)) return hr;
    if (!Has(kind)) return S_OK;
  }
  *equal = VARIANT_TRUE;
  return S_OK;
}

// The record is a two-byte version, a four-byte count and four bytes per kind, so two kinds take
// 14 bytes. The dirty flag is cleared only after the last write has succeeded.
HRESULT GPKaRemapDomain::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  if (FAILED(gp::WriteU16(stream, kRecordVersion)) || FAILED(gp::WriteI32(stream, static_cast<LONG>(kinds_.size()))))
    return E_FAIL;
  for (LONG kind : kinds_)
    if (FAILED(gp::WriteI32(stream, kind))) return E_FAIL;
  if (clearDirty) dirty_ = false;
  return S_OK;
}

HRESULT GPKaRemapDomain::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    std::uint16_t version = 0;
    // Tested before the list is cleared, so a record with a higher version leaves the kinds as
    // they were.
    if (FAILED(gp::ReadU16(stream, &version)) || version > kRecordVersion) return E_FAIL;
    kinds_.clear();
    std::int32_t count = 0;
    if (FAILED(gp::ReadI32(stream, &count))) return E_FAIL;
    // A count of zero or below reads no kinds and gives an empty domain.
    if (count > 0) {
      // Every kind takes four bytes; a count the stream cannot hold is damage.
      if (FAILED(gp::CheckAvailable(stream, static_cast<std::uint64_t>(count) * 4))) return E_FAIL;
      for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t kind = 0;
        if (FAILED(gp::ReadI32(stream, &kind))) return E_FAIL;
        kinds_.push_back(kind);
      }
    }
    dirty_ = false;
    return S_OK;
  });
}

HRESULT GPKaRemapDomain::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = skel::SetXmlType(data, kClassName);
    if (FAILED(hr)) return hr;
    // An empty domain writes its type and no array, which Deserialize takes as an empty list.
    if (kinds_.empty()) return S_OK;
    auto names = skel::MakeHostObject<IStringArray>(CLSID_StrArray);
    if (!names) return E_FAIL;
    for (LONG kind : kinds_) {
      hr = names->Add(Bstr(KindName(kind)).Get());
      if (FAILED(hr)) return hr;
    }
    hr = skel::AddXmlObject(data, u"RemapTypeArray", names.Get());
    // Turns other success codes into S_OK, so the caller sees either that or a failure.
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT GPKaRemapDomain::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    kinds_.clear();
    ComPtr<IUnknown> object;
    HRESULT hr = skel::ReadXmlObject(data, u"RemapTypeArray", u"ArrayOfString", object.Put());
    if (FAILED(hr)) return E_FAIL;
    // A success code other than S_OK means there is no array to read; the list, cleared above,
    // stays empty and the call succeeds.
    if (hr != S_OK) return S_OK;
    auto names = object.As<IStringArray>();
    if (!names) return E_FAIL;
    LONG count = 0;
    if (FAILED(names->get_Count(&count))) return E_FAIL;
    for (LONG i = 0; i < count; ++i) {
      Bstr name;
      if (FAILED(names->get_Element(i, name.Out()))) return E_FAIL;
      kinds_.push_back(KindOfName(name.View()));
    }
    return S_OK;
  });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaRemapDomain, ::ka::values::GPKaRemapDomain)
