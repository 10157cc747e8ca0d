/*
 * Implements value tables whose first column holds rasters, for tables and table types that supply
 * a column list. Geographic queries collect the column 0 values into owning pointers, lend them as
 * raw pointers to the raster table services, and add the stored extent or cell size mode. Saving,
 * loading, XML output and copying work record by record over the host's table base. Loading and
 * copying both call Clear first, which restores the columns and default modes, and then add the
 * records again through AddRecord.
 */
#include "library/values/tables/raster_value_table.h"

#include <vector>

#include "library/frame/module.h"

namespace ka::values {

namespace {

// The host's message code for a table whose first column has no type.
constexpr LONG kNoColumnTypeCode = 367;
// Each persisted object takes at least its 16-byte class identifier.
constexpr std::uint64_t kMinObjectBytes = 16;

}  // namespace

void DeclareRasterTableColumns(GPValueTableTypeBase* type, std::span<const RasterTableColumn> columns) {
  // DeclareColumn is not accessible from a free function. The using declaration makes the name
  // public in Declarer, yet the member pointer still belongs to GPValueTableTypeBase, so it can be
  // applied to a type that is not a Declarer.
  struct Declarer : GPValueTableTypeBase {
    using GPValueTableTypeBase::DeclareColumn;
  };
  for (const RasterTableColumn& c : columns)
    (type->*&Declarer::DeclareColumn)(skel::MakeHostObject<IGPDataType>(*c.type), frame::LoadResourceString(c.nameId),
                                      kRasterTableColumnWidth, GUID_NULL);
}

[[nodiscard]] HRESULT ValidateRasterTableDataType(GPValueTableTypeBase* type, const IID& ownType,
                                                  IGPDataType* candidate, IGPMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  return skel::Guarded([&]() -> HRESULT {
    ComPtr<IUnknown> own;
    // A candidate of the table's own type gets the plain GPDataType check. The qualified call
    // bypasses virtual dispatch; a virtual one would land in the override that called this
    // function and recurse without end.
    if (candidate && SUCCEEDED(candidate->QueryInterface(ownType, own.PutVoid())) && own)
      return type->GPDataType::ValidateDataType(candidate, message);
    // A raster data type stands where the table is expected.
    ComPtr<IGPDataType> column;
    // Everything else, a null candidate included, is judged by the type of column 0, so a single
    // raster can be accepted for the whole table.
    if (FAILED(type->GPValueTableTypeBase::get_DataType(0, column.Put())) || !column) {
      auto builder = skel::MakeHostObject<IGPMessageBuilder>(CLSID_GPMessageBuilder);
      return skel::BuildMessage(builder.Get(), E_FAIL, kNoColumnTypeCode, message);
    }
    return column->ValidateDataType(candidate, message);
  });
}

// The columns go in after the base's Clear and must be there before any AddRecord. Modes set
// earlier are lost here, which is why AssignRecords copies them only after calling this.
HRESULT RasterValueTable::Clear() {
  HRESULT hr = GPValueTableBase::Clear();
  if (FAILED(hr)) return hr;
  for (const RasterTableColumn& c : columns_)
    AddColumn(skel::MakeHostObject<IGPDataType>(*c.type), frame::LoadResourceString(c.nameId), kRasterTableColumnWidth);
  modes_.Reset();
  return S_OK;
}

// The result has one slot per record, in record order. The GetValue result is not checked; a slot
// left null is accepted by the services, which skip it or answer no path.
std::vector<ComPtr<IGPValue>> RasterValueTable::Rasters() {
  std::vector<ComPtr<IGPValue>> rasters(RecordCount());
  for (std::size_t r = 0; r < rasters.size(); ++r)
    GPValueTableBase::GetValue(static_cast<LONG>(r), 0, rasters[r].Put());
  return rasters;
}

// The raw pointers hold no references, so the vector passed in must outlive their use. The callers
// keep it in a local variable until the service call returns.
std::vector<IGPValue*> RasterValueTable::Pointers(const std::vector<ComPtr<IGPValue>>& values) {
  std::vector<IGPValue*> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(v.Get());
  return out;
}

HRESULT RasterValueTable::get_Extent(IEnvelope** extent) {
  if (!extent) return E_POINTER;
  *extent = nullptr;
  return skel::Guarded([&] {
    auto rasters = Rasters();
    return tables::TableExtent(Pointers(rasters), modes_.extentMode, extent);
  });
}

// The extent is worked out from the rasters on each request, so a value set from outside is
// accepted and dropped. The same goes for put_SpatialReference.
HRESULT RasterValueTable::put_Extent(IEnvelope*) { return S_OK; }

HRESULT RasterValueTable::get_SpatialReference(ISpatialReference** sr) {
  if (!sr) return E_POINTER;
  *sr = nullptr;
  return skel::Guarded([&] {
    auto rasters = Rasters();
    return tables::TableSpatialReference(Pointers(rasters), sr);
  });
}

HRESULT RasterValueTable::put_SpatialReference(ISpatialReference*) { return S_OK; }

HRESULT RasterValueTable::get_IsValueTable(VARIANT_BOOL* isTable) { return Answer(isTable, VARIANT_TRUE); }

HRESULT RasterValueTable::QueryFirstRaster(BSTR* path) {
  if (!path) return E_POINTER;
  *path = nullptr;
  return skel::Guarded([&] {
    auto rasters = Rasters();
    return tables::TableFirstRaster(Pointers(rasters), path);
  });
}

// The mode is stored unchecked: CombinedExtent unites for GPKaRasterTableMaxOf and intersects for
// any other number. SaveRecords does not write the modes, so a loaded table has the defaults.
HRESULT RasterValueTable::put_ExtentMode(LONG mode) {
  modes_.extentMode = mode;
  return S_OK;
}

HRESULT RasterValueTable::get_ExtentMode(LONG* mode) { return Answer(mode, modes_.extentMode); }

HRESULT RasterValueTable::GetGeoDatasets(IArray** datasets) {
  if (!datasets) return E_POINTER;
  *datasets = nullptr;
  return skel::Guarded([&] {
    auto rasters = Rasters();
    return tables::TableGeoDatasets(Pointers(rasters), datasets);
  });
}

HRESULT RasterValueTable::put_CellSizeMode(LONG mode) {
  modes_.cellSizeMode = mode;
  return S_OK;
}

HRESULT RasterValueTable::get_CellSizeMode(LONG* mode) { return Answer(mode, modes_.cellSizeMode); }

HRESULT RasterValueTable::GetCellSize(ISpatialReference* sr, double* size) {
  if (!size) return E_POINTER;
  *size = 0;
  return skel::Guarded([&] {
    auto rasters = Rasters();
    return tables::TableCellSize(Pointers(rasters), modes_.cellSizeMode, sr, size);
  });
}

// Writes the record count, then the values row by row. The column count is not written, so
// LoadRecords depends on the column list: three records of two columns are the count 3 followed by
// six objects. Changing the columns changes the format.
HRESULT RasterValueTable::SaveRecords(IStream* stream) {
  const std::size_t count = RecordCount(), columns = ColumnCount();
  HRESULT hr = gp::WriteI32(stream, static_cast<std::int32_t>(count));
  for (std::size_t r = 0; r < count && SUCCEEDED(hr); ++r) {
    for (std::size_t c = 0; c < columns && SUCCEEDED(hr); ++c) {
      ComPtr<IGPValue> value;
      hr = GPValueTableBase::GetValue(static_cast<LONG>(r), static_cast<LONG>(c), value.Put());
      if (SUCCEEDED(hr)) hr = gp::SaveObject(stream, value.Get());
    }
  }
  return hr;
}

HRESULT RasterValueTable::LoadRecords(IStream* stream, std::uint16_t newest) {
  using Record = std::vector<ComPtr<IGPValue>>;
  // The records are gathered here first, so a stream that breaks off halfway fails before Clear
  // has touched the rows the table already holds.
  std::vector<Record> records;
  HRESULT hr = LoadValueRecord(stream, newest, [&](std::uint16_t) -> HRESULT {
    std::int32_t count = 0;
    if (HRESULT read = gp::ReadI32(stream, &count); FAILED(read)) return skel::FailureOf(read);
    // Must come before the size check, where a negative count would become a huge unsigned number.
    if (count < 0) return E_FAIL;
    const std::size_t columns = columns_.size();
    // Every value the count promises must fit in the rest of the stream
    // before a record is made.
    if (FAILED(gp::CheckAvailable(stream, std::uint64_t(count) * columns * kMinObjectBytes))) return E_FAIL;
    records.reserve(static_cast<std::size_t>(count));
    for (std::int32_t r = 0; r < count; ++r) {
      Record record(columns);
      for (auto& value : record) {
        ComPtr<IUnknown> object;
        if (HRESULT loaded = gp::LoadObject(stream, IUnknown::iid, object.PutVoid()); FAILED(loaded))
          return skel::FailureOf(loaded);
        // An absent value was written as no object and reads back as one.
        if (object && !(value = object.As<IGPValue>())) return E_FAIL;
      }
      records.push_back(std::move(record));
    }
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  // Clear and AddRecord below may change the empty flag, so the state left by the load is kept
  // aside and put back at the end. The dirty flag is cleared last too, since refilling the table
  // is not an edit.
  const bool loadedEmpty = empty_;
  Clear();
  auto array = skel::MakeHostObject<IArray>(CLSID_Array);
  if (!array) return E_FAIL;
  for (const Record& record : records) {
    // One array serves all records, so it is emptied before each. Null values are added as well,
    // which keeps later values in their columns.
    array->RemoveAll();
    for (const auto& value : record)
      if (FAILED(hr = array->Add(value.Get()))) return skel::FailureOf(hr);
    if (FAILED(hr = GPValueTableBase::AddRecord(array.Get()))) return skel::FailureOf(hr);
  }
  empty_ = loadedEmpty;
  dirty_ = false;
  return S_OK;
}

HRESULT RasterValueTable::SerializeRecords(IXMLSerializeData* data, const char16_t* typeName, const char16_t* element) {
  HRESULT hr = skel::SetXmlType(data, typeName);
  if (SUCCEEDED(hr)) hr = GPValue::Serialize(data);
  // An empty table has its type name and base content written but no records element.
  if (FAILED(hr) || empty_) return hr;
  ComPtr<IArray> records;
  hr = RecordsArray(records.Put());
  if (FAILED(hr)) return hr;
  return skel::AddXmlObject(data, element, records.Get());
}

HRESULT RasterValueTable::AssignRecords(IClone* other, const IID& ownValue, bool copyModes) {
  if (!other) return E_POINTER;
  ComPtr<IUnknown> own;
  auto table = QueryAs<IGPValueTable>(other);
  // The source is checked before Clear, so an object of another kind is refused with the table's
  // records still in place.
  if (FAILED(other->QueryInterface(ownValue, own.PutVoid())) || !own || !table) return E_INVALIDARG;
  Clear();
  LONG count = 0;
  HRESULT hr = table->get_RecordCount(&count);
  if (FAILED(hr)) return hr;
  auto array = skel::MakeHostObject<IArray>(CLSID_Array);
  if (!array) return E_FAIL;
  for (LONG r = 0; r < count; ++r) {
    array->RemoveAll();
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      ComPtr<IGPValue> value;
      if (FAILED(hr = table->GetValue(r, static_cast<LONG>(c), value.Put()))) return hr;
      ComPtr<IGPValue> kept = value;
      // Plain values are cloned so that later edits in one table do not show in the other. A
      // variable is added as the same object, so both tables go on referring to the one variable.
      if (value && !gp::IsVariable(value.Get())) {
        auto clone = value.As<IClone>();
        ComPtr<IClone> copy;
        if (!clone) return E_FAIL;
        if (FAILED(hr = clone->Clone(copy.Put()))) return skel::FailureOf(hr);
        if (!(kept = copy.As<IGPValue>())) return E_FAIL;
      }
      if (FAILED(hr = array->Add(kept.Get()))) return hr;
    }
    if (FAILED(hr = GPValueTableBase::AddRecord(array.Get()))) return hr;
  }
  // The source's modes come through the tool-support interfaces.
  if (copyModes) {
    // Clear has already set the defaults, so a source without one of these interfaces leaves that
    // mode at its default.
    if (auto geo = QueryAs<IGPKaGeoValueTablePS>(other)) geo->get_ExtentMode(&modes_.extentMode);
    if (auto raster = QueryAs<IGPRasterValueTablePS>(other)) raster->get_CellSizeMode(&modes_.cellSizeMode);
  }
  // The base part is copied last, after Clear and AddRecord have made their own changes to this
  // object's state.
  return GPValue::Assign(other);
}

}  // namespace ka::values
