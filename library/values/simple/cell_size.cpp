/*
 * Holds a raster cell size as a kind (largest of the inputs, smallest of them, or an explicit
 * size) plus a width and height, and supplies the data type that validates such values. A size
 * arrives as a number, a text, a dataset to measure, another value, a stream record or XML.
 * Setting by variant or text passes the IsSize test before a width is stored, and Assign goes
 * through SetCellSize to get the same test. Text is the common printed form, used by GetAsText and
 * IsEqual alike.
 */
#include "library/values/simple/cell_size.h"

#include <array>
#include <cmath>

#include "library/frame/class_table.h"

namespace ka::values {

namespace {

constexpr skel::TypeDescriptor kCellSizeType{
    u"GPKaCellSize",         1012,
    &CLSID_GPKaCellSizeType, &CLSID_GPKaCellSize,
    &CLSID_GPKaCellSizeCtrl, &IGPKaCellSizeType::iid,
    &IGPKaCellSize::iid,
};

// A dataset may stand in for a cell size: the tool then uses its cells.
constexpr std::array<const IID*, 2> kAcceptedTypes{&IGPKaCellSizeType::iid, &IDEGeoDatasetType::iid};
// The value side of kAcceptedTypes. Keep the two in step: a type accepted there without its value
// interface here would pass ValidateDataType and then have its values refused.
constexpr std::array<const IID*, 2> kAcceptedValues{&IGPKaCellSize::iid, &IDEGeoDataset::iid};

// Sizes must be positive; NaN and infinities are no sizes at all.
bool IsSize(double d) { return std::isfinite(d) && d > 0; }

}  // namespace

// ---- GPKaCellSizeType ----------------------------------------------------------

GPKaCellSizeType::GPKaCellSizeType() { SetFields(skel::MakeTypeFields(kCellSizeType)); }

HRESULT GPKaCellSizeType::ValidateDataType(IGPDataType* candidate, IGPMessage** message) {
  return skel::Guarded([&] { return skel::ValidateDataTypeAgainst(candidate, kAcceptedTypes, message); });
}

HRESULT GPKaCellSizeType::ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) {
  return skel::Guarded([&] { return skel::ValidateValueAgainst(value, domain, kAcceptedValues, message); });
}

// ---- GPKaCellSize ------------------------------------------------------------------

GPKaCellSize::GPKaCellSize() {
  SetClassIds(CLSID_GPKaCellSize, CLSID_GPKaCellSizeType);
  // The host services can be absent afterwards, so DatasetCellSize tests builder_ and SetAsText
  // tests utilities_ before use.
  skel::MakeHostServices(&builder_, &utilities_);
}

void GPKaCellSize::ResetFields() {
  kind_ = GPKaCellSizeMaxOf;
  width_ = 0;
  height_ = 0;
}

HRESULT GPKaCellSize::DatasetCellSize(IUnknown* dataset, double* size) {
  if (!builder_) return E_FAIL;
  // The result goes through a local so that *size is untouched on failure. SetAsText ignores the
  // status and relies on its width still being 0 then.
  double s = 0;
  HRESULT hr = builder_->DatasetCellSize(dataset, &s);
  if (FAILED(hr)) return hr;
  *size = s;
  return S_OK;
}

HRESULT GPKaCellSize::SetCellSize(LONG kind, const VARIANT* value) {
  return skel::Guarded([&]() -> HRESULT {
    if (kind != GPKaCellSizeValue) {
      // Codes other than 1 and 2 mean nothing, but are kept as given.
      kind_ = kind;
      width_ = 0;
      height_ = 0;
      SetModified();
      return S_OK;
    }
    // Checked only for an explicit size, so callers may pass a null value with the other kinds.
    if (!value) return E_POINTER;
    double size = 0;
    Variant number;
    // Conversion is tried first, so that whatever OLE can turn into a double counts as a number:
    // an integer 30 or the text "30" both give 30.0.
    if (SUCCEEDED(VariantChangeType(&number, value, 0, VT_R8)) && number.vt == VT_R8) {
      size = number.dblVal;
    } else {
      Variant object;
      // VariantCopyInd follows a by-reference variant, so the type test below sees the object
      // itself.
      if (FAILED(VariantCopyInd(&object, value))) return E_FAIL;
      if ((object.vt != VT_UNKNOWN && object.vt != VT_DISPATCH) || !object.punkVal) return E_FAIL;
      auto element = QueryAs<IDEGeoDataset>(object.punkVal);
      auto opened = QueryAs<IGeoDataset>(object.punkVal);
      // Both interfaces are required, though only the data element is measured; the other just
      // proves that the object is an opened dataset.
      if (!element || !opened) return E_FAIL;
      if (FAILED(DatasetCellSize(element.Get(), &size))) return Empty();
    }
    // An unusable size such as 0 or -5 empties the value and answers Empty's status, whereas a
    // wrong kind of argument has already returned E_FAIL with the value unchanged.
    if (!IsSize(size)) return Empty();
    kind_ = GPKaCellSizeValue;
    width_ = size;
    height_ = size;
    SetModified();
    return S_OK;
  });
}

HRESULT GPKaCellSize::GetCellSize(LONG* kind, double* width) {
  if (!kind || !width) return E_POINTER;
  *kind = kind_;
  *width = width_;
  return S_OK;
}

HRESULT GPKaCellSize::Empty() {
  HRESULT hr = GPValue::Empty();
  // The fields are reset even when the base reports a failure, and that failure is still returned.
  ResetFields();
  return hr;
}

// An explicit size is written as its width alone, and a kind code outside the three known ones
// gives an empty text.
HRESULT GPKaCellSize::Text(std::u16string* text) {
  // The empty flag is not consulted: a new value reads MAXOF.
  switch (kind_) {
    case GPKaCellSizeMaxOf:
      *text = u"MAXOF";
      break;
    case GPKaCellSizeMinOf:
      *text = u"MINOF";
      break;
    case GPKaCellSizeValue:
      *text = skel::NumberToText(width_);
      break;
    default:
      text->clear();
      break;
  }
  return S_OK;
}

HRESULT GPKaCellSize::GetAsText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    std::u16string t;
    if (HRESULT hr = Text(&t); FAILED(hr)) return hr;
    *text = Bstr(t).Detach();
    return S_OK;
  });
}

HRESULT GPKaCellSize::SetAsText(BSTR text, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    // Emptied before parsing, so a refused text leaves an empty value and not the previous size.
    Empty();
    // U+0000 has no place in a text (XML cannot hold it): refused, not cut.
    if (View(text).find(u'\0') != std::u16string_view::npos)
      return skel::BuildInvalidValue(builder_.Get(), this, message);
    // Blanks separate the width from an optional height: "30 20" gives 30 by 20, while "30" alone
    // gives 30 by 30.
    ComPtr<IGPTokenizer> tokenizer = skel::StartTokenizer(text, u" ");
    if (!tokenizer) return skel::BuildInvalidValue(builder_.Get(), this, message);
    std::u16string token;
    if (skel::NextToken(tokenizer.Get(), &token) != S_OK) return skel::BuildInvalidValue(builder_.Get(), this, message);
    // Only this copy is upper-cased, so keywords match in any case while the token keeps its
    // spelling for use as a number or dataset name.
    std::u16string keyword = ToUpper(token);
    if (keyword == u"MAXOF") {
      kind_ = GPKaCellSizeMaxOf;
    } else if (keyword == u"MINOF") {
      kind_ = GPKaCellSizeMinOf;
    } else {
      kind_ = GPKaCellSizeValue;
      Bstr tokenText(token);
      double width = 0;
      // A failed conversion is forced to 0, which sends the token on to the dataset branch.
      // Numbers that are no size, such as "-5", take the same path.
      if (FAILED(tokenizer->TokenToDouble(tokenText.Get(), &width))) width = 0;
      double height = 0;
      if (!IsSize(width)) {
        // Not a size: the token names a dataset whose cell size is meant.
        width = 0;
        ComPtr<IDataElement> element;
        if (utilities_ && SUCCEEDED(utilities_->MakeDataElement(tokenText.Get(), element.Put())) && element) {
          // A dataset without a cell size leaves the width 0: not a valid size.
          if (auto dataset = element.As<IDEGeoDataset>()) (void)DatasetCellSize(dataset.Get(), &width);
        }
        height = width;
      } else {
        height = width;
        double second = 0;
        // A missing second number keeps the cell square, but one that was read replaces the height
        // even if unusable, and the check below then refuses the whole text.
        if (skel::NextNumber(tokenizer.Get(), &second) == S_OK) height = second;
      }
      if (!IsSize(width) || !IsSize(height)) {
        // The kind was already set to an explicit size above, so the value must be emptied again
        // before it is reported invalid.
        Empty();
        return skel::BuildInvalidValue(builder_.Get(), this, message);
      }
      width_ = width;
      height_ = height;
    }
    SetModified();
    return skel::BuildSuccess(builder_.Get(), message);
  });
}

HRESULT GPKaCellSize::Assign(IClone* other) {
  if (!other) return E_POINTER;
  auto source = QueryAs<IGPKaCellSize>(other);
  if (!source) return E_INVALIDARG;
  return skel::Guarded([&]() -> HRESULT {
    // Read before emptying, so that assigning a value to itself keeps it.
    LONG kind = GPKaCellSizeMaxOf;
    double width = 0;
    HRESULT hr = source->GetCellSize(&kind, &width);
    Empty();
    if (FAILED(hr)) return hr;
    // The copy is square: only the width travels through the interface.
    Variant size = Variant::Double(width);
    // For the keyword kinds SetCellSize ignores this variant and stores zero sizes.
    return SetCellSize(kind, &size);
  });
}

HRESULT GPKaCellSize::IsEqual(IClone* other, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  *equal = VARIANT_FALSE;
  if (!other) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    // An object of another class is simply unequal, not an error: S_OK with the VARIANT_FALSE set
    // above.
    if (!QueryAs<IGPKaCellSize>(other)) return S_OK;
    auto value = QueryAs<IGPValue>(other);
    if (!value) return S_OK;
    Bstr theirs;
    HRESULT hr = value->GetAsText(theirs.Out());
    if (FAILED(hr)) return hr;
    std::u16string ours;
    if (FAILED(hr = Text(&ours))) return hr;
    *equal = ours == theirs.View() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT GPKaCellSize::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  // The record body is kind, width, height. Load reads the same order, so a change here needs the
  // matching change there.
  return SaveValueRecord(stream, kRecordVersion, clearDirty, [&] {
    HRESULT hr = gp::WriteI32(stream, kind_);
    if (SUCCEEDED(hr)) hr = gp::WriteDouble(stream, width_);
    if (SUCCEEDED(hr)) hr = gp::WriteDouble(stream, height_);
    return hr;
  });
}

HRESULT GPKaCellSize::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return LoadValueRecord(stream, kRecordVersion, [&](std::uint16_t) -> HRESULT {
    // Nothing is taken unless all three are there.
    std::int32_t kind = 0;
    double width = 0;
    double height = 0;
    // The || chain fixes the reading order and stops at the first failed read.
    if (FAILED(gp::ReadI32(stream, &kind)) || FAILED(gp::ReadDouble(stream, &width)) ||
        FAILED(gp::ReadDouble(stream, &height)))
      return E_FAIL;
    kind_ = kind;
    width_ = width;
    height_ = height;
    return S_OK;
  });
}

HRESULT GPKaCellSize::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = skel::SetXmlType(data, u"GPKaCellSize");
    if (FAILED(hr)) return hr;
    hr = GPValue::Serialize(data);
    if (FAILED(hr)) return hr;
    // An empty value writes nothing beyond the base part; Deserialize likewise stops after the
    // base part when empty_ is set.
    if (empty_) return S_OK;
    switch (kind_) {
      case GPKaCellSizeMaxOf:
        return skel::AddXmlText(data, u"CellSizeType", u"MAXOF");
      case GPKaCellSizeMinOf:
        return skel::AddXmlText(data, u"CellSizeType", u"MINOF");
      case GPKaCellSizeValue:
        hr = skel::AddXmlText(data, u"CellSizeType", u"VALUE");
        if (SUCCEEDED(hr)) hr = skel::AddXmlDouble(data, u"CellHeight", height_);
        if (SUCCEEDED(hr)) hr = skel::AddXmlDouble(data, u"CellWidth", width_);
        return FAILED(hr) ? hr : S_OK;
      default:
        // SetCellSize keeps unknown kind codes, but they have no XML name, so such a value cannot
        // be serialized.
        return E_FAIL;
    }
  });
}

HRESULT GPKaCellSize::Deserialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = GPValue::Deserialize(data);
    if (FAILED(hr)) return hr;
    if (empty_) return S_OK;
    Bstr kind;
    // Anything but S_OK counts as a missing element, including success codes such as S_FALSE.
    if (skel::ReadXmlText(data, u"CellSizeType", &kind) != S_OK) return E_FAIL;
    if (EqualsNoCase(kind.View(), u"MAXOF")) {
      kind_ = GPKaCellSizeMaxOf;
    } else if (EqualsNoCase(kind.View(), u"MINOF")) {
      kind_ = GPKaCellSizeMinOf;
    } else if (EqualsNoCase(kind.View(), u"VALUE")) {
      double height = 0;
      double width = 0;
      // Both sizes are read into locals before a field changes, so a missing element leaves kind,
      // width and height as they were.
      if (skel::ReadXmlDouble(data, u"CellHeight", &height) != S_OK) return E_FAIL;
      if (skel::ReadXmlDouble(data, u"CellWidth", &width) != S_OK) return E_FAIL;
      kind_ = GPKaCellSizeValue;
      height_ = height;
      width_ = width;
    }
    // Any other kind text leaves the kind as it was.
    empty_ = false;
    return S_OK;
  });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaCellSize, ::ka::values::GPKaCellSize)
KA_DEFINE_CLASS(GPKaCellSizeType, ::ka::values::GPKaCellSizeType)
