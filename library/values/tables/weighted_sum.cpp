/*
 * Defines a value table with three columns and the data type that goes with it, mostly by handing
 * the work to shared raster table helpers. Both classes take their columns from one array, so type
 * and value agree on number and order. Binary saving and loading share one record version, and the
 * XML element name is given both to the base and to the writer.
 */
#include "library/values/tables/weighted_sum.h"

#include "library/frame/class_table.h"

namespace ka::values {

namespace {

constexpr skel::TypeDescriptor kWeightedSumType{
    u"GPKaWeightedSum",         1104,
    &CLSID_GPKaWeightedSumType, &CLSID_GPKaWeightedSum,
    &CLSID_MdTableCtrl,         &IGPKaWeightedSumType::iid,
    &IGPKaWeightedSum::iid,
};

constexpr RasterTableColumn kColumns[] = {
    {2517, &CLSID_DERasterDatasetType},  // "Raster"
    {2518, &CLSID_FieldType},            // "Field"
    {2519, &CLSID_GPDoubleType},         // "Weight"
};

constexpr char16_t kRecordsElement[] = u"WOVTableArray";

}  // namespace

GPKaWeightedSumType::GPKaWeightedSumType() {
  SetFields(skel::MakeTypeFields(kWeightedSumType));
  Clear();
}

// The base is cleared first and the columns are declared only if that succeeds, so a cleared type
// has its columns again.
HRESULT GPKaWeightedSumType::Clear() {
  HRESULT hr = GPValueTableTypeBase::Clear();
  if (SUCCEEDED(hr)) DeclareRasterTableColumns(this, kColumns);
  return hr;
}

HRESULT GPKaWeightedSumType::ValidateDataType(IGPDataType* candidate, IGPMessage** message) {
  return ValidateRasterTableDataType(this, IGPKaWeightedSumType::iid, candidate, message);
}

// Clear comes last, once the class ids and the records element are set.
GPKaWeightedSum::GPKaWeightedSum() : RasterValueTable(kColumns) {
  SetClassIds(CLSID_GPKaWeightedSum, CLSID_GPKaWeightedSumType);
  SetRecordsElement(kRecordsElement);
  Clear();
}

HRESULT GPKaWeightedSum::Assign(IClone* other) {
  return skel::Guarded([&] { return AssignRecords(other, IGPKaWeightedSum::iid, true); });
}

HRESULT GPKaWeightedSum::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&]() -> HRESULT {
    HRESULT hr = SaveValueRecord(stream, kRecordVersion, clearDirty, [&] { return SaveRecords(stream); });
    return skel::FailureOr(hr);
  });
}

HRESULT GPKaWeightedSum::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  return skel::Guarded([&] { return LoadRecords(stream, kRecordVersion); });
}

HRESULT GPKaWeightedSum::Serialize(IXMLSerializeData* data) {
  if (!data) return E_POINTER;
  return skel::Guarded([&] { return SerializeRecords(data, kClassName + 0, kRecordsElement); });
}

HRESULT GPKaWeightedSum::IsSupportedAt(LONG docVersion, VARIANT_BOOL* supported) {
  return Answer(supported, docVersion >= gp::DocumentVersion2 ? VARIANT_TRUE : VARIANT_FALSE);
}

// Converts nothing: the caller gets a null object together with S_OK, so it must test the pointer
// and not just the result.
HRESULT GPKaWeightedSum::ConvertForVersion(LONG, IUnknown** converted) {
  if (converted) *converted = nullptr;
  return S_OK;
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaWeightedSum, ::ka::values::GPKaWeightedSum)
KA_DEFINE_CLASS(GPKaWeightedSumType, ::ka::values::GPKaWeightedSumType)
