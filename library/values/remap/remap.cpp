#include "library/values/remap/remap.h"

#include <array>

#include "framework/data_services.h"
#include "framework/host_layers.h"
#include "library/frame/class_table.h"

namespace ka::values {

namespace {

constexpr skel::TypeDescriptor kRemapType{
    u"GPKaRemap",     1072, &CLSID_GPKaRemapType, &CLSID_GPKaRemap, &CLSID_GPKaRemapCtrl, &IGPKaRemapType::iid,
    &IGPKaRemap::iid,
};

// Record version by document version code.
constexpr std::array<std::uint16_t, 6> kSaveVersions{1, 2, 3, 4, 4, 5};

constexpr char16_t kValueField[] = u"Value";

// Field type codes 0 to 3 are numbers (small integer, integer, single, double).
bool IsNumericFieldType(LONG type) { return type >= GPFieldTypeSmallInteger && type <= GPFieldTypeDouble; }

[[nodiscard]] HRESULT NameField(IGPValue* field, std::u16string_view name, LONG type, bool alsoText) {
  Bstr n(name);
  if (auto f = QueryAs<IGPField>(field)) {
    HRESULT hr = f->put_Name(n.Get());
    if (SUCCEEDED(hr)) hr = f->put_Type(type);
    if (FAILED(hr)) return hr;
  }
  if (!alsoText) return S_OK;
  ComPtr<IGPMessage> ignored;
  return field->SetAsText(n.Get(), ignored.Put());
}

}  // namespace

GPKaRemapType::GPKaRemapType() { SetFields(skel::MakeTypeFields(kRemapType)); }

// ---- GPKaRemap ---------------------------------------------------------------------

GPKaRemap::GPKaRemap() : RemapValueBase(true) { SetClassIds(CLSID_GPKaRemap, CLSID_GPKaRemapType); }

HRESULT GPKaRemap::put_Remap(IRemap* remap) {
  if (!remap) return S_OK;
  remap_ = remap;
  SetModified();
  kind_ = remap::KindOf(remap);
  return S_OK;
}

HRESULT GPKaRemap::HoldEmptyNumberRemap() {
  ComPtr<IRemap> fresh;
  HRESULT hr = remap::NewHostRemap(GPKaRemapKindNumber, &fresh);
  if (FAILED(hr)) return hr;
  return put_Remap(fresh.Get());
}

HRESULT GPKaRemap::get_RemapKind(LONG* kind) { return Answer(kind, kind_); }

HRESULT GPKaRemap::get_RemapCode(LONG* code) {
  if (!code) return E_POINTER;
  *code = 0;
  return S_OK;
}

HRESULT GPKaRemap::get_RoundingUse(VARIANT_BOOL* use) { return Answer(use, roundingUse_); }
HRESULT GPKaRemap::put_RoundingUse(VARIANT_BOOL use) {
  roundingUse_ = use;
  return S_OK;
}
HRESULT GPKaRemap::get_RoundingOption(LONG* option) { return Answer(option, roundingOption_); }
HRESULT GPKaRemap::put_RoundingOption(LONG option) {
  roundingOption_ = option;
  return S_OK;
}
HRESULT GPKaRemap::get_RoundingValue(LONG* value) { return Answer(value, roundingValue_); }
HRESULT GPKaRemap::put_RoundingValue(LONG value) {
  roundingValue_ = value;
  return S_OK;
}

HRESULT GPKaRemap::BuildDefaultRemap(IGPValue* raster, IUnknown*, IGPValue* field, VARIANT_BOOL useField) {
  if (!raster || !field) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    const bool flag = useField != VARIANT_FALSE;
    std::u16string fieldName = kValueField;
    bool numeric = true;

    VARIANT_BOOL empty = VARIANT_FALSE;
    HRESULT hr = raster->IsEmpty(&empty);
    if (FAILED(hr)) return hr;
    if (empty) return S_OK;

    hr = field->IsEmpty(&empty);
    if (FAILED(hr)) return hr;
    if (empty) {
      if (!flag) {
        hr = NameField(field, kValueField, GPFieldTypeInteger, false);
        if (FAILED(hr)) return hr;
      }
    } else if (auto f = QueryAs<IGPField>(field)) {
      Bstr name;
      LONG type = GPFieldTypeInteger;
      if (FAILED(f->get_Name(name.Out())) || FAILED(f->get_Type(&type))) return E_FAIL;
      fieldName.assign(name.View());
      numeric = IsNumericFieldType(type);
    } else {
      // A field given as plain text names the field; its type is unknown.
      Bstr name;
      hr = field->GetAsText(name.Out());
      if (FAILED(hr)) return hr;
      fieldName.assign(name.View());
    }

    auto utilities = skel::MakeHostObject<IRasterAnalysisUtilities>(CLSID_RasterAnalysisUtilities);
    if (!utilities) return E_FAIL;

    // The field must be one of the raster's.
    ComPtr<IGPField> found;
    hr = utilities->FindRasterField(raster, Bstr(fieldName).Get(), found.Put());
    if ((FAILED(hr) || !found) && !flag) {
      hr = NameField(field, kValueField, GPFieldTypeInteger, true);
      if (FAILED(hr)) return hr;
      fieldName = kValueField;
      numeric = true;
    }

    // A stretched layer has no classes; neither has a raster that cannot
    // be resolved or whose band holds none.
    if (QueryAs<IGPLayer>(raster) && QueryAs<IRasterStretchRenderer>(raster)) return HoldEmptyNumberRemap();
    auto builder = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
    if (!builder) return E_FAIL;
    ComPtr<IUnknown> dataset;
    if (FAILED(builder->ResolveRasterDataset(raster, dataset.Put())) || !dataset) return HoldEmptyNumberRemap();
    VARIANT_BOOL holdsClasses = VARIANT_FALSE;
    if (FAILED(utilities->FirstBandHoldsClasses(dataset.Get(), &holdsClasses)) || !holdsClasses)
      return HoldEmptyNumberRemap();

    ComPtr<IUnknown> info;
    Bstr noName(u"");
    Bstr name(fieldName);
    if (!flag) {
      utilities->GetClassInfoFromRasterInput(dataset.Get(), RasterRendererClassified, noName.Get(), info.Put());
    } else if (!numeric) {
      utilities->GetClassInfoFromRasterInput(dataset.Get(), RasterRendererUniqueValues, name.Get(), info.Put());
    } else {
      utilities->GetClassInfoFromRasterInput(dataset.Get(), RasterRendererClassified, name.Get(), info.Put());
      if (!info) utilities->GetClassInfoFromRasterInput(dataset.Get(), RasterRendererNone, noName.Get(), info.Put());
    }

    ComPtr<IRemap> made;
    if (FAILED(utilities->CreateRemapByRasterRendererClassInfo(info.Get(), made.Put())) || !made) return E_FAIL;

    std::u16string infoField = kValueField;
    if (auto classes = info.As<IRasterClassInfo>()) {
      Bstr n;
      if (SUCCEEDED(classes->get_FieldName(n.Out())) && !n.Empty()) infoField.assign(n.View());
    }
    if (!EqualsNoCase(infoField, fieldName)) {
      if (!flag) {
        // The field follows what the remap was built on.
        ComPtr<IGPField> of;
        LONG type = GPFieldTypeInteger;
        if (utilities->FindRasterField(raster, Bstr(infoField).Get(), of.Put()) == S_OK && of) of->get_Type(&type);
        hr = NameField(field, infoField, type, true);
        if (FAILED(hr)) return hr;
      } else {
        // Classes of another field than the one asked for mean nothing here.
        made->Clear();
      }
    }
    return put_Remap(made.Get());
  });
}

HRESULT GPKaRemap::ApplyRounding(IUnknown*) {
  if (kind_ != GPKaRemapKindNumber || !remap_) return S_FALSE;
  return skel::Guarded([&]() -> HRESULT {
    auto format = skel::MakeHostObject<INumberFormat>(CLSID_NumberFormat);
    if (!format) return E_FAIL;
    // A setting the format refuses leaves its own; the remap is rounded all
    // the same.
    format->put_RoundingOption(roundingOption_);
    format->put_RoundingValue(roundingValue_);
    auto utilities = skel::MakeHostObject<IRasterAnalysisUtilities>(CLSID_RasterAnalysisUtilities);
    if (!utilities) return E_FAIL;
    ComPtr<IStringArray> inputs, outputs;
    if (FAILED(utilities->FillStringsFromRemap(remap_.Get(), format.Get(), inputs.Put(), outputs.Put())))
      return S_FALSE;
    if (FAILED(utilities->FillRemapFromStrings(remap_.Get(), inputs.Get(), outputs.Get()))) return S_FALSE;
    SetModified();
    return S_OK;
  });
}

HRESULT GPKaRemap::Empty() {
  HRESULT hr = GPValue::Empty();
  remap_.Reset();
  return hr;
}

HRESULT GPKaRemap::GetAsText(BSTR* text) { return Text(kind_, text); }

HRESULT GPKaRemap::SetAsText(BSTR text, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IGPValue> numbers, strings;
    HRESULT hr = CreateAndRun(CLSID_GPKaNumberRemap, &numbers);
    if (SUCCEEDED(hr)) hr = CreateAndRun(CLSID_GPKaStringRemap, &strings);
    if (FAILED(hr)) return hr;

    kind_ = GPKaRemapKindNumber;
    ComPtr<IGPMessage> kept;
    hr = numbers->SetAsText(text, kept.Put());
    if (FAILED(hr)) return hr;
    if (!kept) return S_OK;
    IGPValue* parsed = numbers.Get();
    LONG type = GPMessageTypeInformative;
    kept->get_Type(&type);
    if (type >= GPMessageTypeError) {
      kind_ = GPKaRemapKindString;
      kept.Reset();
      hr = strings->SetAsText(text, kept.Put());
      if (FAILED(hr)) return hr;
      parsed = strings.Get();
    }
    *message = kept.Detach();

    remap_.Reset();
    ComPtr<IRemap> taken;
    if (auto source = QueryAs<IGPKaRemap>(parsed)) source->get_Remap(taken.Put());
    put_Remap(taken.Get());
    return S_OK;
  });
}

HRESULT GPKaRemap::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto remaps = QueryAs<IGPKaRemap>(other);
  auto support = QueryAs<IGPKaRemapPS>(other);
  if (!remaps || !support) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = TakeCopyOfRemap(remaps.Get());
    if (FAILED(hr)) return hr;
    // A number or string remap value keeps no rounding: ours stays then.
    VARIANT_BOOL use = VARIANT_FALSE;
    LONG option = 0, value = 0;
    if (SUCCEEDED(support->get_RoundingUse(&use))) roundingUse_ = use;
    if (SUCCEEDED(support->get_RoundingOption(&option))) roundingOption_ = option;
    if (SUCCEEDED(support->get_RoundingValue(&value))) roundingValue_ = value;
    return GPValue::Assign(other);
  });
}

HRESULT GPKaRemap::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  auto remaps = QueryAs<IGPKaRemap>(other);
  auto support = QueryAs<IGPKaRemapPS>(other);
  if (!remaps || !support) return S_OK;
  return skel::Guarded([&]() -> HRESULT {
    bool same = false;
    HRESULT hr = SameRemapAs(remaps.Get(), &same);
    if (FAILED(hr)) return hr;
    // Rounding the other cannot answer is rounding it does not share.
    VARIANT_BOOL use = VARIANT_FALSE;
    LONG option = 0, value = 0;
    if (FAILED(support->get_RoundingUse(&use)) || FAILED(support->get_RoundingOption(&option)) ||
        FAILED(support->get_RoundingValue(&value)))
      return S_OK;
    same = same && (use != VARIANT_FALSE) == (roundingUse_ != VARIANT_FALSE) && option == roundingOption_ &&
           value == roundingValue_;
    *equal = same ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT GPKaRemap::Save(IStream* stream, BOOL clearDirty) {
  auto hold = [&](ComPtr<IRemap>* held, LONG* kind) -> HRESULT {
    if (!remap_) {
      // Saved as an empty number remap; saving does not change emptiness.
      HRESULT hr = remap::NewHostRemap(GPKaRemapKindNumber, &remap_);
      if (FAILED(hr)) return hr;
      kind_ = GPKaRemapKindNumber;
    }
    *held = remap_;
    *kind = kind_;
    return S_OK;
  };
  auto rounding = [&](std::uint16_t version) -> HRESULT {
    if (version < 4) return S_OK;
    HRESULT hr = gp::WriteBool(stream, roundingUse_ ? VARIANT_TRUE : VARIANT_FALSE);
    if (SUCCEEDED(hr)) hr = gp::WriteI32(stream, roundingOption_);
    if (SUCCEEDED(hr)) hr = gp::WriteI32(stream, roundingValue_);
    return hr;
  };
  return SaveRecord(stream, clearDirty, kSaveVersions, hold, rounding);
}

HRESULT GPKaRemap::Load(IStream* stream) {
  // Read aside: rounding is taken only with the whole record.
  VARIANT_BOOL use = roundingUse_;
  std::int32_t option = roundingOption_, value = roundingValue_;
  auto rounding = [&](std::uint16_t version) -> HRESULT {
    if (version >= 4 && (FAILED(gp::ReadBool(stream, &use)) || FAILED(gp::ReadI32(stream, &option)) ||
                         FAILED(gp::ReadI32(stream, &value))))
      return E_FAIL;
    return S_OK;
  };
  HRESULT hr = LoadRecord(stream, kNewestRecord, 0, rounding);
  if (FAILED(hr)) return hr;
  roundingUse_ = use;
  roundingOption_ = option;
  roundingValue_ = value;
  return S_OK;
}

HRESULT GPKaRemap::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = skel::SetXmlType(data, kClassName);
    if (FAILED(hr)) return hr;
    HRESULT base = GPValue::Serialize(data);
    if (FAILED(base)) return base;
    if (empty_) return base;
    hr = skel::AddXmlBoolean(data, u"RoundingUse", roundingUse_ ? VARIANT_TRUE : VARIANT_FALSE);
    if (SUCCEEDED(hr)) hr = skel::AddXmlInteger(data, u"RoundingOption", roundingOption_);
    if (SUCCEEDED(hr)) hr = skel::AddXmlInteger(data, u"RoundingValue", roundingValue_);
    if (FAILED(hr)) return hr;
    if (remap_) {
      // The records travel as the number or string remap value they are.
      ComPtr<IGPKaRemap> holder;
      hr = CreateAndRun(kind_ == GPKaRemapKindNumber ? CLSID_GPKaNumberRemap : CLSID_GPKaStringRemap, &holder);
      if (SUCCEEDED(hr)) hr = holder->put_Remap(remap_.Get());
      if (SUCCEEDED(hr)) hr = skel::AddXmlObject(data, u"GPKaRemap", holder.Get());
      if (FAILED(hr)) return hr;
    }
    return base;
  });
}

HRESULT GPKaRemap::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    Empty();
    HRESULT hr = GPValue::Deserialize(data);
    if (FAILED(hr)) return hr;
    if (empty_) return S_OK;
    VARIANT_BOOL use = VARIANT_FALSE;
    LONG option = 0, value = 0;
    if (skel::ReadXmlBoolean(data, u"RoundingUse", &use) != S_OK) return E_FAIL;
    if (skel::ReadXmlInteger(data, u"RoundingOption", &option) != S_OK) return E_FAIL;
    if (skel::ReadXmlInteger(data, u"RoundingValue", &value) != S_OK) return E_FAIL;
    roundingUse_ = use;
    roundingOption_ = option;
    roundingValue_ = value;
    ComPtr<IUnknown> object;
    hr = skel::ReadXmlObject(data, u"GPKaRemap", u"GPKaRemap", object.Put());
    if (FAILED(hr)) return ::ka::skel::FailureOf(hr);
    if (hr == S_OK) {
      ComPtr<IGPKaRemap> holder;
      if (QueryAs<IGPKaNumberRemap>(object.Get()) || QueryAs<IGPKaStringRemap>(object.Get()))
        holder = object.As<IGPKaRemap>();
      if (holder) {
        ComPtr<IRemap> held;
        if (SUCCEEDED(holder->get_Remap(held.Put()))) put_Remap(held.Get());
        empty_ = false;
      }
    }
    return S_OK;
  });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaRemap, ::ka::values::GPKaRemap)
KA_DEFINE_CLASS(GPKaRemapType, ::ka::values::GPKaRemapType)
