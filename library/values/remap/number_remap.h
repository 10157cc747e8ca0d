// The remap value of numeric rasters, which always holds a host number
// remap, and its data type.
#pragma once

#include "library/values/remap/fixed_kind_remap.h"

namespace ka::values {

namespace remap {

// What makes the fixed-kind remap value the number remap value.
struct NumberKind {
  static constexpr LONG kKind = GPKaRemapKindNumber;
  static constexpr LONG kRemapCode = 9;
  using HostRemap = INumberRemap;
  using ValueInterface = IGPKaNumberRemap;
  using TypeInterface = IGPKaNumberRemapType;
  static constexpr const CLSID& kValueClsid = CLSID_GPKaNumberRemap;
  static constexpr const CLSID& kTypeClsid = CLSID_GPKaNumberRemapType;
  static constexpr char16_t kValueName[] = u"GPKaNumberRemap";
  static constexpr char16_t kTypeName[] = u"GPKaNumberRemapType";

  // Number records, split by one host tokenizer.
  [[nodiscard]] static HRESULT ParseRecords(std::u16string_view text, IRemap* remap, INumberRemap* numbers,
                                            ParseResult* result);
};

}  // namespace remap

using GPKaNumberRemapType = remap::FixedKindRemapType<remap::NumberKind>;

class GPKaNumberRemap : public remap::FixedKindRemap<remap::NumberKind> {
 public:
  static constexpr const CLSID& kClsid = CLSID_GPKaNumberRemap;
  static constexpr char16_t kClassName[] = u"GPKaNumberRemap";
  using Interfaces = InterfaceList<IGPKaRemap, IGPKaRemapPS, IGPKaNumberRemap, IGPValue, IXMLSerialize, IClone,
                                   IPersistStream, Alias<IPersist, IPersistStream>, IDocumentVersionSupport>;

  // IGPKaNumberRemap
  HRESULT MapValue(double value, LONG newValue) override;
  HRESULT MapRange(double from, double to, LONG newValue) override;
  HRESULT MapValueToNoData(double value) override;
  HRESULT MapRangeToNoData(double from, double to) override;
  HRESULT QueryRecord(LONG index, double* from, double* to, LONG* newValue, VARIANT_BOOL* toNoData) override;
  HRESULT Lookup(double value, LONG* newValue, VARIANT_BOOL* toNoData) override;
  HRESULT get_Range(double* min, double* max) override;
  HRESULT HasOverlaps(VARIANT_BOOL* overlaps) override;
};

}  // namespace ka::values
