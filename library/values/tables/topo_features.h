// The topo features parameter: the topographic inputs of a surface-building
// tool, as records of a feature layer, one of its fields and the kind of
// feature it holds ("PointElevation", "Contour", "Stream" ...). The value
// lives on the host's table bases, acts as a geographic dataset over its
// layers, and gives the tool its inputs kind by kind. The type has a name
// object of its own.
#pragma once

#include "framework/host_tables.h"
#include "interfaces/ka_raster_tables.h"
#include "interfaces/ka_table_values.h"
#include "library/skeleton/value_skeleton.h"

namespace ka::values {

class GPKaTopoFeaturesType : public frame::Unknown, public GPValueTableTypeBase, public IGPKaTopoFeaturesType {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaTopoFeaturesType;
  static constexpr char16_t kClassName[] = u"GPKaTopoFeaturesType";
  using Interfaces = InterfaceList<IGPKaTopoFeaturesType, IGPValueTableType, IGPDataType, IClone>;

  GPKaTopoFeaturesType();

  // Declares the three columns after the base's Clear.
  HRESULT Clear() override;
  // The columns are fixed.
  HRESULT AddDataType(IGPDataType* type, BSTR name, LONG width, const CLSID* control) override;
  HRESULT RemoveDataType(LONG column) override;
};

class GPKaTopoFeatures : public frame::Unknown,
                         public GPValueTableBase,
                         public IGPKaTopoFeatures,
                         public IDEGeoDataset,
                         public IGPKaValueTablePS,
                         public IGPKaGeoValueTablePS {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaTopoFeatures;
  static constexpr char16_t kClassName[] = u"GPKaTopoFeatures";
  using Interfaces =
      InterfaceList<IGPKaTopoFeatures, IGPValueTable, IGPValueTableEdit, IGPValue, IDEGeoDataset, IGPKaValueTablePS,
                    IGPKaGeoValueTablePS, IXMLSerialize, IClone, IPersistStream, Alias<IPersist, IPersistStream>>;

  GPKaTopoFeatures();

  // The base's Clear, the three columns again (their types made anew) and
  // extent mode 2.
  HRESULT Clear() override;

  // IClone
  HRESULT Assign(IClone* other) override;
  // IXMLSerialize
  HRESULT Serialize(IXMLSerializeData* data) override;
  // IGPValueTable: the columns are fixed.
  HRESULT AddDataType(IGPDataType* type, BSTR name, LONG width, const CLSID* control) override;
  HRESULT RemoveDataType(LONG column) override;

  // IGPKaTopoFeatures
  HRESULT GetFeatureSources(LONG kind, IArray** sources) override;
  HRESULT GetFeatureRecord(LONG record, BSTR* path, BSTR* type, BSTR* field) override;
  HRESULT GetFirstLayerText(BSTR* text) override;

  // IDEGeoDataset over the layers; the setters do nothing.
  HRESULT get_Extent(IEnvelope** extent) override;
  HRESULT put_Extent(IEnvelope* extent) override;
  HRESULT get_SpatialReference(ISpatialReference** sr) override;
  HRESULT put_SpatialReference(ISpatialReference* sr) override;

  // IGPKaValueTablePS: QueryFirstRaster answers the first layer's text.
  HRESULT get_IsValueTable(VARIANT_BOOL* isTable) override;
  HRESULT QueryFirstRaster(BSTR* path) override;

  // IGPKaGeoValueTablePS: the mode is kept for the tool; the extent always
  // unites the layers' extents.
  HRESULT put_ExtentMode(LONG mode) override;
  HRESULT get_ExtentMode(LONG* mode) override;
  HRESULT GetGeoDatasets(IArray** datasets) override;

 private:
  // Column 0 of a record through its variables; none when it cannot be had.
  ComPtr<IGPValue> Layer(LONG record);
  // The text of column 1 or 2 of a record (empty when absent).
  [[nodiscard]] HRESULT ColumnText(LONG record, LONG column, Bstr* text);

  LONG extentMode_ = 2;
};

class GPKaTopoFeaturesTypeName : public frame::Unknown,
                                 public IName,
                                 public IGPName,
                                 public IGPDataTypeName,
                                 public IXMLSerialize,
                                 public IPersistStream {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaTopoFeaturesTypeName;
  static constexpr char16_t kClassName[] = u"GPKaTopoFeaturesTypeName";
  using Interfaces =
      InterfaceList<IName, IGPName, IGPDataTypeName, IXMLSerialize, IPersistStream, Alias<IPersist, IPersistStream>>;

  // IName
  HRESULT put_NameString(BSTR text) override;
  HRESULT get_NameString(BSTR* text) override;
  HRESULT Open(IUnknown** object) override;

  // IGPName: fixed answers; the setters change nothing (S_FALSE).
  HRESULT get_Name(BSTR* name) override;
  HRESULT put_Name(BSTR name) override;
  HRESULT get_DisplayName(BSTR* name) override;
  HRESULT put_DisplayName(BSTR name) override;
  HRESULT get_Description(BSTR* text) override;
  HRESULT put_Description(BSTR text) override;
  HRESULT get_Category(BSTR* text) override;
  HRESULT put_Category(BSTR text) override;
  HRESULT get_Factory(IGPDataTypeFactory** factory) override;
  HRESULT putref_Factory(IGPDataTypeFactory* factory) override;

  // IXMLSerialize: the type name and no element.
  HRESULT Serialize(IXMLSerializeData* data) override;
  HRESULT Deserialize(IXMLSerializeData* data) override;

  // IPersistStream: the record is the version, 4; older records carried a
  // list that is read and dropped.
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override;
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  HRESULT GetSizeMax(std::uint64_t* size) override;

 private:
  static constexpr std::uint16_t kRecordVersion = 4;
  bool dirty_ = false;
};

}  // namespace ka::values
