// The remap domain: which kinds of remap (number, string, other) a remap
// parameter accepts.
#pragma once

#include <vector>

#include "framework/ka_remap.h"
#include "framework/value_skeleton.h"

namespace ka::values {

// Holds the list of kinds a remap parameter may have, as plain LONG codes that callers read by
// index and change through AddKind and RemoveKind. It is also a cloneable, streamable and
// XML-serializable object, so a change to its state has to be carried through Assign, IsEqual,
// Load, Save, Serialize and Deserialize together.
class GPKaRemapDomain : public frame::Unknown, public GPDomain, public IGPKaRemapDomain {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaRemapDomain;
  static constexpr char16_t kClassName[] = u"GPKaRemapDomain";
  using Interfaces = InterfaceList<IGPKaRemapDomain, IGPDomain, IXMLSerialize, IClone, IPersistStream,
                                   Alias<IPersist, IPersistStream>>;

  GPKaRemapDomain();

  // IGPKaRemapDomain
  HRESULT get_KindCount(LONG* count) override;
  HRESULT get_Kind(LONG index, LONG* kind) override;
  HRESULT AddKind(LONG kind) override;
  HRESULT RemoveKind(LONG kind) override;
  HRESULT HasKind(LONG kind, VARIANT_BOOL* has) override;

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

  bool Has(LONG kind) const;

  // The initializer starts the list with all three kinds, so a parameter meant to take fewer has
  // to have the others removed.
  std::vector<LONG> kinds_{GPKaRemapKindNumber, GPKaRemapKindString, GPKaRemapKindOther};
  ComPtr<IGPMessageBuilder> builder_;
};

}  // namespace ka::values
