// Fields of datasets: a raster's come from its attribute table (GDAL's)
// and its cell values, a table's from its description.
#include "host/data/dataset_fields.h"

#include <gdal.h>
#include <gdal_rat.h>

#include "framework/host_clsids.h"
#include "host/data/data_open.h"
#include "platform/creation.h"

namespace ka::host::tables {

namespace {

// Compared without regard to case, so a table column called VALUE or value also counts as this
// field.
constexpr char16_t kValueField[] = u"Value";

// Whatever is neither integer nor real is reported as a string.
LONG RatFieldType(GDALRATFieldType t) {
  switch (t) {
    case GFT_Integer:
      return GPFieldTypeInteger;
    case GFT_Real:
      return GPFieldTypeDouble;
    default:
      return GPFieldTypeString;
  }
}

// Types not listed, floating-point ones among them, make RasterFields report the cell values as
// doubles.
bool IsIntegerBand(GDALRasterBandH band) {
  switch (GDALGetRasterDataType(band)) {
    case GDT_Byte:
    case GDT_UInt16:
    case GDT_Int16:
    case GDT_UInt32:
    case GDT_Int32:
      return true;
    default:
      return false;
  }
}

// Only band 1 is looked at. The output list is left untouched on every E_FAIL return, since it is
// cleared only once the columns have been collected.
[[nodiscard]] HRESULT RasterFields(const std::u16string& path, std::vector<DatasetField>* fields) {
  std::u16string normalized;
  std::string utf8;
  if (!data::NormalizePath(path, &normalized, &utf8)) return E_FAIL;
  data::DatasetPtr ds = data::OpenRaster(utf8);
  if (!ds || GDALGetRasterCount(ds.get()) < 1) return E_FAIL;
  GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
  if (!band) return E_FAIL;
  std::vector<DatasetField> columns;
  bool hasValue = false;
  // The table belongs to the band, so it is not freed here and is usable only while the dataset
  // stays open. A raster without one simply adds no columns.
  if (GDALRasterAttributeTableH rat = GDALGetDefaultRAT(band)) {
    const int n = GDALRATGetColumnCount(rat);
    // A negative count would turn into a huge size in the cast.
    columns.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
      const char* name = GDALRATGetNameOfCol(rat, i);
      DatasetField f{Utf8ToUtf16(name ? name : ""), RatFieldType(GDALRATGetTypeOfCol(rat, i))};
      hasValue = hasValue || EqualsNoCase(f.name, kValueField);
      columns.push_back(std::move(f));
    }
  }
  fields->clear();
  // The cell values come first when no column stands for them: a byte band whose table has only
  // Count gives Value (integer), Count; with VALUE and Count, the table's own two columns are kept
  // in their order.
  if (!hasValue) fields->push_back({kValueField, IsIntegerBand(band) ? GPFieldTypeInteger : GPFieldTypeDouble});
  fields->insert(fields->end(), columns.begin(), columns.end());
  return S_OK;
}

// The list is cleared before the loop, so a name that cannot be read leaves the fields before it
// in the list; use it only on S_OK.
[[nodiscard]] HRESULT TableFields(IDataElement* element, std::vector<DatasetField>* fields) {
  auto table = QueryAs<IDETable>(element);
  // Optional: an element without this interface still lists its fields, all typed as strings.
  auto types = QueryAs<IDETableFieldTypes>(element);
  if (!table) return E_FAIL;
  LONG n = 0;
  HRESULT hr = table->get_FieldCount(&n);
  if (FAILED(hr)) return hr;
  fields->clear();
  for (LONG i = 0; i < n; ++i) {
    Bstr name;
    LONG type = GPFieldTypeString;
    hr = table->get_FieldName(i, name.Out());
    if (FAILED(hr)) return hr;
    // The type is set again because a failed call may have changed it.
    if (types && FAILED(types->get_FieldType(i, &type))) type = GPFieldTypeString;
    fields->push_back({std::u16string(name.View()), type});
  }
  return S_OK;
}

}  // namespace

[[nodiscard]] HRESULT FieldsOfElement(IDataElement* element, std::vector<DatasetField>* fields) {
  if (!element || !fields) return E_POINTER;
  return data::Guarded([&]() -> HRESULT {
    LONG kind = DataElementUnknown;
    HRESULT hr = element->get_Kind(&kind);
    if (FAILED(hr)) return hr;
    if (kind == DataElementRasterDataset) {
      Bstr path;
      hr = element->get_CatalogPath(path.Out());
      if (FAILED(hr)) return hr;
      return RasterFields(std::u16string(path.View()), fields);
    }
    if (kind == DataElementFeatureClass || kind == DataElementTable) return TableFields(element, fields);
    // Every other kind, DataElementUnknown included, has no fields to give.
    return E_FAIL;
  });
}

// On success the caller owns the one reference handed out by Detach; on failure after the pointer
// check, the output is null.
[[nodiscard]] HRESULT MakeFieldValue(const DatasetField& field, IGPValue** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  ComPtr<IGPField> made;
  HRESULT hr = CreateAndRun(CLSID_Field, &made);
  if (FAILED(hr)) return hr;
  Bstr name(field.name);
  if (FAILED(hr = made->put_Name(name.Get())) || FAILED(hr = made->put_Type(field.type))) return hr;
  *value = made.As<IGPValue>().Detach();
  return *value ? S_OK : E_FAIL;
}

}  // namespace ka::host::tables
