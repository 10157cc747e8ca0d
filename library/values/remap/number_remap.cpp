#include "library/values/remap/number_remap.h"

#include "library/frame/class_table.h"

namespace ka::values {

HRESULT remap::NumberKind::ParseRecords(std::u16string_view text, IRemap* remap, INumberRemap* numbers,
                                        ParseResult* result) {
  ComPtr<IGPTokenizer> tokenizer = skel::MakeHostObject<IGPTokenizer>(CLSID_GPTokenizer);
  if (!tokenizer) return E_FAIL;
  return ParseNumberRecords(text, tokenizer.Get(), remap, numbers, result);
}

HRESULT GPKaNumberRemap::MapValue(double value, LONG newValue) {
  return ForwardTyped([&](INumberRemap* n) { return n->MapValue(value, newValue); });
}
HRESULT GPKaNumberRemap::MapRange(double from, double to, LONG newValue) {
  return ForwardTyped([&](INumberRemap* n) { return n->MapRange(from, to, newValue); });
}
HRESULT GPKaNumberRemap::MapValueToNoData(double value) {
  return ForwardTyped([&](INumberRemap* n) { return n->MapValueToNoData(value); });
}
HRESULT GPKaNumberRemap::MapRangeToNoData(double from, double to) {
  return ForwardTyped([&](INumberRemap* n) { return n->MapRangeToNoData(from, to); });
}
HRESULT GPKaNumberRemap::QueryRecord(LONG index, double* from, double* to, LONG* newValue, VARIANT_BOOL* toNoData) {
  return ForwardTyped([&](INumberRemap* n) { return n->QueryRecord(index, from, to, newValue, toNoData); });
}
HRESULT GPKaNumberRemap::Lookup(double value, LONG* newValue, VARIANT_BOOL* toNoData) {
  return ForwardTyped([&](INumberRemap* n) { return n->Lookup(value, newValue, toNoData); });
}
HRESULT GPKaNumberRemap::get_Range(double* min, double* max) {
  return ForwardTyped([&](INumberRemap* n) { return n->get_Range(min, max); });
}
HRESULT GPKaNumberRemap::HasOverlaps(VARIANT_BOOL* overlaps) {
  return ForwardTyped([&](INumberRemap* n) { return n->HasOverlaps(overlaps); });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaNumberRemap, ::ka::values::GPKaNumberRemap)
KA_DEFINE_CLASS(GPKaNumberRemapType, ::ka::values::GPKaNumberRemapType)
