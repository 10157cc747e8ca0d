// The remap value of numeric rasters, which always holds a host number
// remap, and its data type.
#pragma once

#include "values/remap/remap_value.h"

namespace ka::values {

// Carries only its identity and interface list; the behaviour comes from GPDataType, working on
// the fields the constructor sets.
class GPKaNumberRemapType : public frame::Unknown, public GPDataType, public IGPKaNumberRemapType {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaNumberRemapType;
  static constexpr char16_t kClassName[] = u"GPKaNumberRemapType";
  using Interfaces = InterfaceList<IGPDataType, IClone, IGPKaNumberRemapType>;

  GPKaNumberRemapType();
};

// Couples the generic remap held by the base with its INumberRemap side. Code that set remap_
// without going through put_Remap would leave numbers_ pointing at the earlier object.
class GPKaNumberRemap : public remap::RemapValueBase, public IGPKaNumberRemap {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaNumberRemap;
  // Serialize writes this name as the XML type, so changing it changes the documents written.
  static constexpr char16_t kClassName[] = u"GPKaNumberRemap";
  using Interfaces = InterfaceList<IGPKaRemap, IGPKaRemapPS, IGPKaNumberRemap, IGPValue, IXMLSerialize, IClone,
                                   IPersistStream, Alias<IPersist, IPersistStream>, IDocumentVersionSupport>;

  GPKaNumberRemap();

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

  // IGPKaNumberRemap
  HRESULT MapValue(double value, LONG newValue) override;
  HRESULT MapRange(double from, double to, LONG newValue) override;
  HRESULT MapValueToNoData(double value) override;
  HRESULT MapRangeToNoData(double from, double to) override;
  HRESULT QueryRecord(LONG index, double* from, double* to, LONG* newValue, VARIANT_BOOL* toNoData) override;
  HRESULT Lookup(double value, LONG* newValue, VARIANT_BOOL* toNoData) override;
  HRESULT get_Range(double* min, double* max) override;
  HRESULT HasOverlaps(VARIANT_BOOL* overlaps) override;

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
  // The highest version Load accepts. It has to rise together with the largest entry of
  // kSaveVersions, now also 4, or Load would refuse records that Save writes.
  static constexpr std::uint16_t kNewestRecord = 4;

  // A new empty number remap when none is held; never empty afterwards.
  void Reset();
  // Runs the callable on the held number remap and returns its result. Without one the callable is
  // not run, so out parameters stay unwritten.
  template <class F>
  HRESULT ForwardNumbers(F&& call) {
    return numbers_ ? call(numbers_.Get()) : E_FAIL;
  }

  // The object in remap_ seen through INumberRemap, or null if that object is no number remap.
  // Reset tests this pointer and not remap_, so it replaces a remap of another kind.
  ComPtr<INumberRemap> numbers_;
  // Made once in the constructor and reused for the messages of SetAsText.
  ComPtr<IGPMessageBuilder> builder_;
};

}  // namespace ka::values
