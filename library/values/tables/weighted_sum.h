// The weighted sum table: records of a raster, one of its fields and a
// weight, on the host's table bases. The table also acts as a geographic
// dataset over its rasters (extent, spatial reference, cell size).
#pragma once

#include "library/values/tables/raster_value_table.h"

namespace ka::values {

class GPKaWeightedSumType : public frame::Unknown, public GPValueTableTypeBase, public IGPKaWeightedSumType {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaWeightedSumType;
  static constexpr char16_t kClassName[] = u"GPKaWeightedSumType";
  using Interfaces = InterfaceList<IGPKaWeightedSumType, IGPValueTableType, IGPDataType, IClone>;

  GPKaWeightedSumType();

  // Declares the three columns after the base's Clear.
  HRESULT Clear() override;
  // A raster data type stands where the table is expected.
  HRESULT ValidateDataType(IGPDataType* candidate, IGPMessage** message) override;
};

class GPKaWeightedSum : public RasterValueTable, public IGPKaWeightedSum, public IDocumentVersionSupport {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaWeightedSum;
  static constexpr char16_t kClassName[] = u"GPKaWeightedSum";
  using Interfaces = InterfaceList<IGPKaWeightedSum, IDocumentVersionSupport, KA_RASTER_TABLE_INTERFACES>;

  GPKaWeightedSum();

  // IClone
  HRESULT Assign(IClone* other) override;
  // IPersistStream
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  // IXMLSerialize: the records under "WOVTableArray"; reading is the base's.
  HRESULT Serialize(IXMLSerializeData* data) override;
  // IDocumentVersionSupport: from document version 2 on.
  HRESULT IsSupportedAt(LONG docVersion, VARIANT_BOOL* supported) override;
  HRESULT ConvertForVersion(LONG docVersion, IUnknown** converted) override;

 private:
  static constexpr std::uint16_t kRecordVersion = 1;
};

}  // namespace ka::values
