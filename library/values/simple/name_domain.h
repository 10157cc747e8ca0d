// The name domain: accepts a string value short enough and, optionally,
// made of letters, digits and "_" only (a name for a new field or dataset).
#pragma once

#include "interfaces/ka_expressions.h"
#include "library/skeleton/value_skeleton.h"

namespace ka::values {

class GPKaNameDomain : public frame::Unknown, public GPDomain, public IGPKaNameDomain {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaNameDomain;
  static constexpr char16_t kClassName[] = u"GPKaNameDomain";
  using Interfaces =
      InterfaceList<IGPKaNameDomain, IGPDomain, IXMLSerialize, IClone, IPersistStream, Alias<IPersist, IPersistStream>>;

  GPKaNameDomain();

  // IGPKaNameDomain
  HRESULT put_MaxLength(LONG length) override;
  HRESULT get_MaxLength(LONG* length) override;
  HRESULT put_AlphaNumericOnly(VARIANT_BOOL only) override;
  HRESULT get_AlphaNumericOnly(VARIANT_BOOL* only) override;
  HRESULT IsValidName(BSTR name, VARIANT_BOOL* valid) override;

  // IGPDomain
  HRESULT CheckMembership(IGPValue* value, IGPMessage** message) override;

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

  bool TooLong(std::u16string_view name) const;
  bool HasForeignCharacter(std::u16string_view name) const;

  LONG maxLength_ = 128;
  VARIANT_BOOL alphaNumericOnly_ = VARIANT_TRUE;
  ComPtr<IGPMessageBuilder> builder_;
};

}  // namespace ka::values
