// The remap value of the reclassification tools: holds a number or a string
// remap, decided by the text it is given, and builds default remaps and
// rounded ranges for tools. And its data type.
#pragma once

#include "library/values/remap/remap_value.h"

namespace ka::values {

class GPKaRemapType : public frame::Unknown, public GPDataType, public IGPKaRemapType {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaRemapType;
  static constexpr char16_t kClassName[] = u"GPKaRemapType";
  using Interfaces = InterfaceList<IGPDataType, IClone, IGPKaRemapType>;

  GPKaRemapType();
};

class GPKaRemap : public remap::RemapValueBase {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaRemap;
  static constexpr char16_t kClassName[] = u"GPKaRemap";
  using Interfaces = InterfaceList<IGPKaRemap, IGPKaRemapPS, IGPValue, IXMLSerialize, IClone, IPersistStream,
                                   Alias<IPersist, IPersistStream>, IDocumentVersionSupport>;

  GPKaRemap();

  // IGPKaRemap
  HRESULT put_Remap(IRemap* remap) override;

  // IGPKaRemapPS
  HRESULT get_RemapKind(LONG* kind) override;
  HRESULT BuildDefaultRemap(IGPValue* raster, IUnknown* reserved, IGPValue* field, VARIANT_BOOL useField) override;
  HRESULT get_RemapCode(LONG* code) override;
  HRESULT get_RoundingUse(VARIANT_BOOL* use) override;
  HRESULT put_RoundingUse(VARIANT_BOOL use) override;
  HRESULT get_RoundingOption(LONG* option) override;
  HRESULT put_RoundingOption(LONG option) override;
  HRESULT get_RoundingValue(LONG* value) override;
  HRESULT put_RoundingValue(LONG value) override;
  HRESULT ApplyRounding(IUnknown* trackCancel) override;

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
  static constexpr std::uint16_t kNewestRecord = 5;

  // Holds a new empty number remap: what a tool gets when the raster gives
  // no classes.
  [[nodiscard]] HRESULT HoldEmptyNumberRemap();

  // A value that has never held a remap counts as a number remap.
  LONG kind_ = GPKaRemapKindNumber;
  VARIANT_BOOL roundingUse_ = VARIANT_FALSE;
  LONG roundingOption_ = 0;
  LONG roundingValue_ = 6;
};

}  // namespace ka::values
