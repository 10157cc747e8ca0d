// The output cell size parameter: MAXOF, MINOF or an explicit size (typed
// as a number or taken from a dataset named in the text), and its type,
// which also accepts geographic datasets in its place.
#pragma once

#include "framework/data_services.h"
#include "interfaces/ka_simple.h"
#include "library/skeleton/value_skeleton.h"

namespace ka::values {

class GPKaCellSizeType : public frame::Unknown, public GPDataType, public IGPKaCellSizeType {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaCellSizeType;
  static constexpr char16_t kClassName[] = u"GPKaCellSizeType";
  using Interfaces = InterfaceList<IGPDataType, IClone, IGPKaCellSizeType>;

  GPKaCellSizeType();

  HRESULT ValidateDataType(IGPDataType* candidate, IGPMessage** message) override;
  HRESULT ValidateValue(IGPValue* value, IGPDomain* domain, IGPMessage** message) override;
};

class GPKaCellSize : public frame::Unknown, public GPValue, public IGPKaCellSize {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaCellSize;
  static constexpr char16_t kClassName[] = u"GPKaCellSize";
  using Interfaces =
      InterfaceList<IGPKaCellSize, IGPValue, IXMLSerialize, IClone, IPersistStream, Alias<IPersist, IPersistStream>>;

  GPKaCellSize();

  // IGPKaCellSize
  HRESULT SetCellSize(LONG kind, const VARIANT* value) override;
  HRESULT GetCellSize(LONG* kind, double* width) override;

  // IGPValue
  HRESULT Empty() override;
  HRESULT GetAsText(BSTR* text) override;
  HRESULT SetAsText(BSTR text, IGPMessage** message) override;

  // IClone
  HRESULT Assign(IClone* other) override;
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;

  // IPersistStream
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;

  // IXMLSerialize
  HRESULT Serialize(IXMLSerializeData* data) override;
  HRESULT Deserialize(IXMLSerializeData* data) override;

 private:
  static constexpr std::uint16_t kRecordVersion = 1;

  void ResetFields();
  // Cell size of a geographic data element, through the message builder.
  [[nodiscard]] HRESULT DatasetCellSize(IUnknown* dataset, double* size);
  [[nodiscard]] HRESULT Text(std::u16string* text);

  LONG kind_ = GPKaCellSizeMaxOf;
  double width_ = 0;
  double height_ = 0;
  MaybeCounted<IGPMessageBuilder> builder_;
  MaybeCounted<IGPUtilities> utilities_;
};

}  // namespace ka::values
