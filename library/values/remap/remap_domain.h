// The remap domain: which kinds of remap (number, string, other) a remap
// parameter accepts.
#pragma once

#include "interfaces/ka_remap.h"
#include "library/skeleton/code_list_domain.h"

namespace ka::values {

// The accepted remap kinds as a code list.
struct RemapKindList {
  using Interface = IGPKaRemapDomain;
  static constexpr std::uint16_t kRecordVersion = 1;
  static constexpr char16_t kXmlArray[] = u"RemapTypeArray";
  static constexpr bool kCheckCountFirst = true;
  static constexpr HRESULT kNotAStringArray = E_FAIL;
  // Count and At go through the public interface, so the list of another IGPKaRemapDomain
  // implementation can be read as well as this class's own.
  [[nodiscard]] static HRESULT Count(IGPKaRemapDomain* d, LONG* count) { return d->get_KindCount(count); }
  [[nodiscard]] static HRESULT At(IGPKaRemapDomain* d, LONG index, LONG* kind) { return d->get_Kind(index, kind); }
  static const char16_t* Keyword(LONG kind);
  static LONG CodeOf(std::u16string_view keyword);
};

// Keeping and editing the list is the work of CodeListDomain, which gets this class and
// RemapKindList as its arguments. Added here are the interface's own names for those operations
// and the membership test.
class GPKaRemapDomain : public skel::CodeListDomain<GPKaRemapDomain, RemapKindList> {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaRemapDomain;
  static constexpr char16_t kClassName[] = u"GPKaRemapDomain";
  using Interfaces = InterfaceList<IGPKaRemapDomain, IGPDomain, IXMLSerialize, IClone, IPersistStream,
                                   Alias<IPersist, IPersistStream>>;

  GPKaRemapDomain();

  // IGPKaRemapDomain
  HRESULT get_KindCount(LONG* count) override { return CodeCount(count); }
  HRESULT get_Kind(LONG index, LONG* kind) override { return CodeAt(index, kind); }
  HRESULT AddKind(LONG kind) override { return AddCode(kind); }
  HRESULT RemoveKind(LONG kind) override { return RemoveCode(kind); }
  // The form for outside callers; CheckMembership asks the base's Has directly.
  HRESULT HasKind(LONG kind, VARIANT_BOOL* has) override { return HasCode(kind, has); }

  // IGPDomain
  HRESULT CheckMembership(IGPValue* value, IGPMessage** message) override;

 private:
  // Made once in the constructor and used by CheckMembership for success and refusal messages
  // alike.
  ComPtr<IGPMessageBuilder> builder_;
};

}  // namespace ka::values
