// The extract values table: records of a raster and the name of the output
// field that receives its cell values, on the host's table bases. The
// table also acts as a geographic dataset over its rasters.
#pragma once

#include "library/values/tables/raster_value_table.h"

namespace ka::values {

class GPKaExtractValuesType : public frame::Unknown, public GPValueTableTypeBase, public IGPKaExtractValuesType {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaExtractValuesType;
  static constexpr char16_t kClassName[] = u"GPKaExtractValuesType";
  using Interfaces = InterfaceList<IGPKaExtractValuesType, IGPValueTableType, IGPDataType, IClone>;

  GPKaExtractValuesType();

  // Declares the two columns after the base's Clear.
  HRESULT Clear() override;
  // A raster data type stands where the table is expected.
  HRESULT ValidateDataType(IGPDataType* candidate, IGPMessage** message) override;
};

class GPKaExtractValues : public RasterValueTable, public IGPKaExtractValues, public IDocumentVersionSupportGEN {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaExtractValues;
  static constexpr char16_t kClassName[] = u"GPKaExtractValues";
  using Interfaces = InterfaceList<IGPKaExtractValues, IDocumentVersionSupportGEN, KA_RASTER_TABLE_INTERFACES>;

  GPKaExtractValues();

  // IClone: the records; the modes are not copied.
  HRESULT Assign(IClone* other) override;
  // IPersistStream: documents before version 4 cannot hold the table.
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  // IXMLSerialize: the records under "GPKaExtractValues"; reading is the
  // base's.
  HRESULT Serialize(IXMLSerializeData* data) override;
  // IDocumentVersionSupportGEN: from document version 4 on.
  HRESULT IsSupportedAt(LONG docVersion, VARIANT_BOOL* supported) override;
  HRESULT ConvertForVersion(LONG docVersion, VARIANT* converted) override;

 private:
  static constexpr std::uint16_t kRecordVersion = 1;
};

}  // namespace ka::values
