// The remap value of texts, which always holds a host string remap, and
// its data type.
#pragma once

#include "library/values/remap/fixed_kind_remap.h"

namespace ka::values {

namespace remap {

// What makes the fixed-kind remap value the string remap value.
struct StringKind {
  static constexpr LONG kKind = GPKaRemapKindString;
  static constexpr LONG kRemapCode = 0;
  using HostRemap = IStringRemap;
  using ValueInterface = IGPKaStringRemap;
  using TypeInterface = IGPKaStringRemapType;
  static constexpr const CLSID& kValueClsid = CLSID_GPKaStringRemap;
  static constexpr const CLSID& kTypeClsid = CLSID_GPKaStringRemapType;
  static constexpr char16_t kValueName[] = u"GPKaStringRemap";
  static constexpr char16_t kTypeName[] = u"GPKaStringRemapType";

  // String records: one host tokenizer splits the records, a second each
  // record's fields.
  [[nodiscard]] static HRESULT ParseRecords(std::u16string_view text, IRemap* remap, IStringRemap* strings,
                                            ParseResult* result);
};

}  // namespace remap

using GPKaStringRemapType = remap::FixedKindRemapType<remap::StringKind>;

class GPKaStringRemap : public remap::FixedKindRemap<remap::StringKind> {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaStringRemap;
  static constexpr char16_t kClassName[] = u"GPKaStringRemap";
  using Interfaces = InterfaceList<IGPKaRemap, IGPKaRemapPS, IGPKaStringRemap, IGPValue, IXMLSerialize, IClone,
                                   IPersistStream, Alias<IPersist, IPersistStream>, IDocumentVersionSupport>;

  // IGPKaStringRemap
  HRESULT MapText(BSTR text, LONG newValue) override;
  HRESULT MapTextToNoData(BSTR text) override;
  HRESULT QueryRecord(LONG index, BSTR* text, LONG* newValue, VARIANT_BOOL* toNoData) override;
  HRESULT Lookup(BSTR text, LONG* newValue, VARIANT_BOOL* toNoData) override;
  HRESULT FindText(BSTR text, LONG* index) override;
};

}  // namespace ka::values
