// The text table name domain: accepts a table whose path carries a given
// file extension (or none, when the setting is empty).
#pragma once

#include <string>

#include "interfaces/ka_expressions.h"
#include "library/skeleton/value_skeleton.h"

namespace ka::values {

// Extension of a path as the domain compares it: the last component's
// suffix from its last "." on, dot included (".txt"); empty when the name
// has none or is a dot file such as ".profile".
std::u16string PathExtension(std::u16string_view path);

class GPKaTextTableNameDomain : public frame::Unknown, public GPDomain, public IGPKaTextTableNameDomain {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaTextTableNameDomain;
  static constexpr char16_t kClassName[] = u"GPKaTextTableNameDomain";
  using Interfaces = InterfaceList<IGPKaTextTableNameDomain, IGPDomain, IXMLSerialize, IClone, IPersistStream,
                                   Alias<IPersist, IPersistStream>>;

  GPKaTextTableNameDomain();

  // IGPKaTextTableNameDomain
  HRESULT put_Extension(BSTR extension) override;
  HRESULT get_Extension(BSTR* extension) override;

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

  std::u16string extension_;
  ComPtr<IGPMessageBuilder> builder_;
};

}  // namespace ka::values
