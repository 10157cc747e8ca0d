// What the weighted sum and extract values tables share: a table value on
// the host's table base whose column 0 holds rasters, with the extent and
// cell size modes of the raster tables, a stream record of its records'
// values, its records array in XML, and copying from a table of its kind.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "framework/host_tables.h"
#include "interfaces/ka_raster_tables.h"
#include "interfaces/ka_table_values.h"
#include "library/skeleton/value_skeleton.h"
#include "library/values/tables/raster_table_services.h"

namespace ka::values {

// One declared column of a raster table: its caption's string resource and
// its host data type.
struct RasterTableColumn {
  std::uint32_t nameId;
  const CLSID* type;
};

// Width of every raster table column.
inline constexpr LONG kRasterTableColumnWidth = 45;

// Declares the columns on a table type (after the type base's Clear).
void DeclareRasterTableColumns(GPValueTableTypeBase* type, std::span<const RasterTableColumn> columns);

// The type's ValidateDataType: a candidate answering the type's own
// interface gets the base's check, any other the column-0 type's; no
// column-0 type is the message for E_FAIL and host code 367.
[[nodiscard]] HRESULT ValidateRasterTableDataType(GPValueTableTypeBase* type, const IID& ownType,
                                                  IGPDataType* candidate, IGPMessage** message);

// The interfaces every raster table answers beside the table base's.
#define KA_RASTER_TABLE_INTERFACES                                                                                 \
  IDEGeoDataset, IGPKaValueTablePS, IGPKaGeoValueTablePS, IGPRasterValueTablePS, IGPValue, IClone, IPersistStream, \
      Alias<IPersist, IPersistStream>, IXMLSerialize, IGPValueTable, IGPValueTableEdit, IGPValueExpression

class RasterValueTable : public frame::Unknown,
                         public GPValueTableBase,
                         public IDEGeoDataset,
                         public IGPKaValueTablePS,
                         public IGPKaGeoValueTablePS,
                         public IGPRasterValueTablePS {
 public:
  // Reset of the columns: the base's Clear, the declared columns again, and
  // the modes back to 2 (extent) and 1 (cell size).
  HRESULT Clear() override;

  // IDEGeoDataset over the rasters of column 0; the two setters do nothing.
  HRESULT get_Extent(IEnvelope** extent) override;
  HRESULT put_Extent(IEnvelope* extent) override;
  HRESULT get_SpatialReference(ISpatialReference** sr) override;
  HRESULT put_SpatialReference(ISpatialReference* sr) override;

  // IGPKaValueTablePS
  HRESULT get_IsValueTable(VARIANT_BOOL* isTable) override;
  HRESULT QueryFirstRaster(BSTR* path) override;

  // IGPKaGeoValueTablePS
  HRESULT put_ExtentMode(LONG mode) override;
  HRESULT get_ExtentMode(LONG* mode) override;
  HRESULT GetGeoDatasets(IArray** datasets) override;

  // IGPRasterValueTablePS
  HRESULT put_CellSizeMode(LONG mode) override;
  HRESULT get_CellSizeMode(LONG* mode) override;
  HRESULT GetCellSize(ISpatialReference* sr, double* size) override;

 protected:
  RasterValueTable(std::span<const RasterTableColumn> columns) : columns_(columns) {}
  virtual ~RasterValueTable() = default;

  // After the version and the base record: the record count and each
  // record's values as persisted objects (an absent value as no object).
  [[nodiscard]] HRESULT SaveRecords(IStream* stream);
  // Reads the version, the base record and what SaveRecords writes; the
  // columns are reset
  // first, every record goes through the base's AddRecord. The table is
  // left as it was when the record is not read whole.
  [[nodiscard]] HRESULT LoadRecords(IStream* stream, std::uint16_t newest);
  // Type name, base elements and, unless empty, the records array written
  // under `element`.
  [[nodiscard]] HRESULT SerializeRecords(IXMLSerializeData* data, const char16_t* typeName, const char16_t* element);
  // Copies the records of a table of this kind (`ownValue`): columns reset,
  // variables shared, other values cloned; then the base value's flags.
  // `copyModes` copies the source's extent and cell size modes too.
  [[nodiscard]] HRESULT AssignRecords(IClone* other, const IID& ownValue, bool copyModes);

  tables::RasterTableModes modes_;

 private:
  // The values of column 0, record by record (none where absent).
  std::vector<ComPtr<IGPValue>> Rasters();
  static std::vector<IGPValue*> Pointers(const std::vector<ComPtr<IGPValue>>& values);

  std::span<const RasterTableColumn> columns_;
};

}  // namespace ka::values
