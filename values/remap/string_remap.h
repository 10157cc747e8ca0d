// The remap value of texts, which always holds a host string
// remap, and its data type.
#pragma once

#include "values/remap/remap_value.h"

namespace ka::values {

// Describes the data type that goes with GPKaStringRemap. It declares only a constructor, which
// fills the base fields from a static descriptor, so its behavior comes from the base classes.
class GPKaStringRemapType : public frame::Unknown, public GPDataType, public IGPKaStringRemapType {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaStringRemapType;
  static constexpr char16_t kClassName[] = u"GPKaStringRemapType";
  using Interfaces = InterfaceList<IGPDataType, IClone, IGPKaStringRemapType>;

  GPKaStringRemapType();
};

// Adds text records to the shared remap value. Raster rounding is declared because IGPKaRemapPS
// requires it, but those calls answer E_NOTIMPL. The remap can be swapped through put_Remap, so
// pointers taken from it earlier may refer to an object this value no longer holds.
class GPKaStringRemap : public remap::RemapValueBase, public IGPKaStringRemap {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaStringRemap;
  static constexpr char16_t kClassName[] = u"GPKaStringRemap";
  using Interfaces = InterfaceList<IGPKaRemap, IGPKaRemapPS, IGPKaStringRemap, IGPValue, IXMLSerialize, IClone,
                                   IPersistStream, Alias<IPersist, IPersistStream>, IDocumentVersionSupport>;

  GPKaStringRemap();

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

  // IGPKaStringRemap
  HRESULT MapText(BSTR text, LONG newValue) override;
  HRESULT MapTextToNoData(BSTR text) override;
  HRESULT QueryRecord(LONG index, BSTR* text, LONG* newValue, VARIANT_BOOL* toNoData) override;
  HRESULT Lookup(BSTR text, LONG* newValue, VARIANT_BOOL* toNoData) override;
  HRESULT FindText(BSTR text, LONG* index) override;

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
  // Load refuses records with a higher version. It equals the largest entry of kSaveVersions, and
  // a new record version has to raise both, or this class could not read what it saves.
  static constexpr std::uint16_t kNewestRecord = 4;

  // A new empty string remap when none is held; never empty afterwards.
  void Reset();
  // Runs the call on the held string remap and returns its result unchanged, or E_FAIL when there
  // is none.
  template <class F>
  HRESULT ForwardStrings(F&& call) {
    return strings_ ? call(strings_.Get()) : E_FAIL;
  }

  // The same object as the base's remap_, seen through its string interface. put_Remap sets both
  // and Empty clears both; setting one alone would send record calls and saving to different
  // remaps.
  ComPtr<IStringRemap> strings_;
  ComPtr<IGPMessageBuilder> builder_;
};

}  // namespace ka::values
