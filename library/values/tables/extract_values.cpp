/*
 * Defines the extract values table, a two-column value table, and the data type that describes it.
 * Both take their columns from one list, so the type and its values agree on order and count.
 * Clear sets the columns up again, and each constructor ends with it, so a new object already has
 * them. Saving picks a record version from the document's version and then hands the rows to the
 * raster table base, which also does the loading, copying and geographic answers.
 */
#include "library/values/tables/extract_values.h"

#include "library/frame/class_table.h"

namespace ka::values {

namespace {

constexpr skel::TypeDescriptor kExtractValuesType{
    u"GPKaExtractValues",         1106,
    &CLSID_GPKaExtractValuesType, &CLSID_GPKaExtractValues,
    &CLSID_MdTableCtrl,           &IGPKaExtractValuesType::iid,
    &IGPKaExtractValues::iid,
};

// The position here is the column index: the raster must stay first, because Rasters() in the base
// reads column 0 and type validation asks column 0.
constexpr RasterTableColumn kColumns[] = {
    {2517, &CLSID_DERasterDatasetType},  // "Raster"
    {2521, &CLSID_FieldType},            // "Output field name"
};

// Record version by document version code: the table came with code 4.
constexpr std::uint16_t kSaveVersions[] = {gp::kCannotWrite, gp::kCannotWrite, gp::kCannotWrite, gp::kCannotWrite, 1};

}  // namespace

GPKaExtractValuesType::GPKaExtractValuesType() {
  SetFields(skel::MakeTypeFields(kExtractValuesType));
  Clear();
}

HRESULT GPKaExtractValuesType::Clear() {
  HRESULT hr = GPValueTableTypeBase::Clear();
  if (SUCCEEDED(hr)) DeclareRasterTableColumns(this, kColumns);
  return hr;
}

HRESULT GPKaExtractValuesType::ValidateDataType(IGPDataType* candidate, IGPMessage** message) {
  return ValidateRasterTableDataType(this, IGPKaExtractValuesType::iid, candidate, message);
}

GPKaExtractValues::GPKaExtractValues() : RasterValueTable(kColumns) {
  SetClassIds(CLSID_GPKaExtractValues, CLSID_GPKaExtractValuesType);
  SetRecordsElement(kClassName);
  Clear();
}

// With false the source's modes are left alone, and AssignRecords calls Clear first, so the target
// ends with the default modes, not its earlier ones.
HRESULT GPKaExtractValues::Assign(IClone* other) {
  return skel::Guarded([&] { return AssignRecords(other, IGPKaExtractValues::iid, false); });
}

HRESULT GPKaExtractValues::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    const std::uint16_t version = gp::SaveVersionFor(stream, kSaveVersions);
    // An older document cannot hold the table: nothing at all is written.
    if (version == gp::kCannotWrite) return S_OK;
    HRESULT hr = gp::WriteU16(stream, version);
    if (FAILED(hr)) return hr;
    // FALSE keeps the base from clearing the dirty flag early; it is cleared below only after the
    // records are written too.
    hr = GPValue::Save(stream, FALSE);
    if (SUCCEEDED(hr)) hr = SaveRecords(stream);
    if (FAILED(hr)) return skel::FailureOf(hr);
    if (clearDirty) dirty_ = false;
    return S_OK;
  });
}

HRESULT GPKaExtractValues::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&] { return LoadRecords(stream, kRecordVersion); });
}

HRESULT GPKaExtractValues::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&] { return SerializeRecords(data, kClassName + 0, kClassName + 0); });
}

HRESULT GPKaExtractValues::IsSupportedAt(LONG docVersion, VARIANT_BOOL* supported) {
  return Answer(supported, docVersion >= gp::DocumentVersion4 ? VARIANT_TRUE : VARIANT_FALSE);
}

// No replacement is offered: the caller gets an empty VARIANT and S_OK, whatever the version.
HRESULT GPKaExtractValues::ConvertForVersion(LONG, VARIANT* converted) {
  if (converted) VariantInit(converted);
  return S_OK;
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaExtractValues, ::ka::values::GPKaExtractValues)
KA_DEFINE_CLASS(GPKaExtractValuesType, ::ka::values::GPKaExtractValuesType)
