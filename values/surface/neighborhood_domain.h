// The neighborhood domain: the list of shapes a neighborhood parameter
// accepts.
#pragma once

#include <vector>

#include "framework/ka_surface.h"
#include "framework/value_skeleton.h"

namespace ka::values {

class GPKaNeighborhoodDomain : public frame::Unknown, public GPDomain, public IGPKaNeighborhoodDomain {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaNeighborhoodDomain;
  static constexpr char16_t kClassName[] = u"GPKaNeighborhoodDomain";
  using Interfaces = InterfaceList<IGPKaNeighborhoodDomain, IGPDomain, IXMLSerialize, IClone, IPersistStream,
                                   Alias<IPersist, IPersistStream>>;

  // Starts with all eight shapes accepted, so a caller narrows the list with RemoveType instead of
  // building it up with AddType.
  GPKaNeighborhoodDomain();

  // IGPKaNeighborhoodDomain
  HRESULT get_TypeCount(LONG* count) override;
  HRESULT get_Type(LONG index, LONG* shape) override;
  HRESULT AddType(LONG shape) override;
  HRESULT RemoveType(LONG shape) override;
  HRESULT HasType(LONG shape, VARIANT_BOOL* has) override;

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

  bool Has(LONG shape) const;

  std::vector<LONG> shapes_;
  // Made once in the constructor and used by CheckMembership for its refusals and its success
  // message alike.
  ComPtr<IGPMessageBuilder> builder_;
};

}  // namespace ka::values
