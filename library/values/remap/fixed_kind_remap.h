// The number and the string remap values are one value but for their kind:
// the host remap they hold, their own interfaces, their class identifiers
// and how their text is read. FixedKindRemap is that value over a small
// kind description (see NumberKind in number_remap.h and StringKind in
// string_remap.h); each class adds only the forwarders of its own interface.
//
// A kind names: kKind and kRemapCode; HostRemap (the host remap interface),
// ValueInterface and TypeInterface; kValueClsid, kTypeClsid, kValueName and
// kTypeName; and ParseRecords(text, remap, typed, result), which reads a
// text's records into the held remap.
#pragma once

#include <array>

#include "library/frame/unknown.h"
#include "library/values/remap/remap_value.h"

namespace ka::values::remap {

template <class Kind>
class FixedKindRemapType : public frame::Unknown, public GPDataType, public Kind::TypeInterface {
 public:
  static constexpr const CLSID& kClsid = Kind::kTypeClsid;
  static constexpr const auto& kClassName = Kind::kTypeName;
  using Interfaces = InterfaceList<IGPDataType, IClone, typename Kind::TypeInterface>;

  FixedKindRemapType() { SetFields(skel::MakeTypeFields(kDescriptor)); }

 private:
  static constexpr skel::TypeDescriptor kDescriptor{
      Kind::kValueName,           1072,
      &Kind::kTypeClsid,          &Kind::kValueClsid,
      &CLSID_GPKaRemapCtrl,       &Kind::TypeInterface::iid,
      &Kind::ValueInterface::iid,
  };
};

template <class Kind>
class FixedKindRemap : public RemapValueBase, public Kind::ValueInterface {
 public:
  using HostRemap = typename Kind::HostRemap;

  // IGPKaRemap
  HRESULT put_Remap(IRemap* remap) override {
    remap_ = remap;
    typed_ = QueryAs<HostRemap>(remap);
    return S_OK;
  }

  // IGPKaRemapPS: a fixed kind builds no default remap and has no rounding.
  HRESULT get_RemapKind(LONG* kind) override {
    if (!kind) return E_POINTER;
    *kind = Kind::kKind;
    return S_OK;
  }
  HRESULT BuildDefaultRemap(IGPValue*, IUnknown*, IGPValue*, VARIANT_BOOL) override { return S_OK; }
  HRESULT get_RemapCode(LONG* code) override {
    if (!code) return E_POINTER;
    *code = Kind::kRemapCode;
    return S_OK;
  }
  HRESULT get_RoundingUse(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_RoundingUse(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT get_RoundingOption(LONG*) override { return E_NOTIMPL; }
  HRESULT put_RoundingOption(LONG) override { return E_NOTIMPL; }
  HRESULT get_RoundingValue(LONG*) override { return E_NOTIMPL; }
  HRESULT put_RoundingValue(LONG) override { return E_NOTIMPL; }
  HRESULT ApplyRounding(IUnknown*) override { return E_NOTIMPL; }

  // IGPValue
  HRESULT Empty() override {
    HRESULT hr = GPValue::Empty();
    remap_.Reset();
    typed_.Reset();
    // Emptied, the value holds a fresh remap; without memory for it the
    // value says so rather than stay without one unnoticed.
    HRESULT made = Reset();
    return made == E_OUTOFMEMORY ? made : hr;
  }
  HRESULT GetAsText(BSTR* text) override { return Text(Kind::kKind, text); }
  HRESULT SetAsText(BSTR text, IGPMessage** message) override;

  // IClone
  HRESULT Assign(IClone* other) override {
    if (!other) return E_POINTER;
    auto own = QueryAs<typename Kind::ValueInterface>(other);
    auto remaps = QueryAs<IGPKaRemap>(other);
    if (!own || !remaps) return E_INVALIDARG;
    return skel::Guarded([&]() -> HRESULT {
      HRESULT hr = TakeCopyOfRemap(remaps.Get());
      if (FAILED(hr)) return hr;
      return GPValue::Assign(other);
    });
  }
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = VARIANT_FALSE;
    if (!other) return E_POINTER;
    auto own = QueryAs<typename Kind::ValueInterface>(other);
    auto remaps = QueryAs<IGPKaRemap>(other);
    if (!own || !remaps) return S_OK;
    return skel::Guarded([&]() -> HRESULT {
      bool same = false;
      HRESULT hr = SameRemapAs(remaps.Get(), &same);
      if (FAILED(hr)) return hr;
      *equal = same ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
  }

  // IPersistStream
  HRESULT Load(IStream* stream) override {
    return LoadRecord(stream, kNewestRecord, Kind::kKind, [](std::uint16_t) { return S_OK; });
  }
  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    auto hold = [&](ComPtr<IRemap>* held, LONG* kind) -> HRESULT {
      // One the value lost is written as empty.
      *held = remap_;
      *kind = Kind::kKind;
      if (!*held && FAILED(NewHostRemap(Kind::kKind, held))) return E_FAIL;
      return S_OK;
    };
    return SaveRecord(stream, clearDirty, kSaveVersions, hold, [](std::uint16_t) { return S_OK; });
  }

  // IXMLSerialize
  HRESULT Serialize(IXMLSerializeData* data) override;
  HRESULT Deserialize(IXMLSerializeData* data) override;

 protected:
  FixedKindRemap() : RemapValueBase(false) {
    SetClassIds(Kind::kValueClsid, Kind::kTypeClsid);
    if (Reset() == E_OUTOFMEMORY) throw std::bad_alloc();
    builder_ = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
  }

  // The held remap as its kind, E_FAIL without one.
  template <class F>
  [[nodiscard]] HRESULT ForwardTyped(F&& call) {
    return typed_ ? call(typed_.Get()) : E_FAIL;
  }

 private:
  static constexpr std::uint16_t kNewestRecord = 4;
  // Record version by document version code.
  static constexpr std::array<std::uint16_t, 6> kSaveVersions{1, 2, 2, 3, 3, 4};

  // A new empty remap of the kind when none is held; never empty afterwards.
  [[nodiscard]] HRESULT Reset() {
    HRESULT hr = S_OK;
    if (!typed_) {
      ComPtr<IRemap> fresh;
      hr = NewHostRemap(Kind::kKind, &fresh);
      if (SUCCEEDED(hr)) hr = put_Remap(fresh.Get());
    }
    empty_ = false;
    return hr;
  }

  ComPtr<HostRemap> typed_;
  ComPtr<IGPMessageBuilder> builder_;
};

template <class Kind>
HRESULT FixedKindRemap<Kind>::SetAsText(BSTR text, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    if (Empty() == E_OUTOFMEMORY) return E_OUTOFMEMORY;
    ComPtr<IUnknown> table;
    HRESULT hr = FindRemapTable(View(text), &table);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) {
      if (FAILED(LoadFromTable(table.Get())))
        return skel::BuildMessage(builder_.Get(), E_FAIL, kMsgTableNotLoaded, message);
      SetModified();
      return skel::BuildSuccess(builder_.Get(), message);
    }
    if (!typed_) return E_FAIL;
    ParseResult result;
    hr = Kind::ParseRecords(View(text), remap_.Get(), typed_.Get(), &result);
    if (FAILED(hr)) return hr;
    SetModified();
    switch (result.kind) {
      case ParseResult::Kind::Success:
        return skel::BuildSuccess(builder_.Get(), message);
      case ParseResult::Kind::Code:
        return skel::BuildMessage(builder_.Get(), E_FAIL, result.code, message);
      case ParseResult::Kind::InvalidValue:
      case ParseResult::Kind::InvalidError:
        break;
    }
    hr = skel::BuildInvalidValue(builder_.Get(), this, message);
    if (*message && result.kind == ParseResult::Kind::InvalidError) (*message)->put_Type(GPMessageTypeError);
    return hr;
  });
}

template <class Kind>
HRESULT FixedKindRemap<Kind>::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = skel::SetXmlType(data, Kind::kValueName);
    if (SUCCEEDED(hr)) hr = GPValue::Serialize(data);
    if (FAILED(hr)) return hr;
    if (empty_ || !remap_) return S_OK;
    return SerializeRemapElements(data, Kind::kKind, remap_.Get());
  });
}

template <class Kind>
HRESULT FixedKindRemap<Kind>::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = GPValue::Deserialize(data);
    if (FAILED(hr)) return hr;
    if (empty_) return S_OK;
    ComPtr<IRemap> read;
    hr = DeserializeRemapElements(data, Kind::kKind, &read);
    if (FAILED(hr)) return hr;
    put_Remap(read.Get());
    return S_OK;
  });
}

}  // namespace ka::values::remap
