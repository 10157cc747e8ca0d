/*
 * Gives the text remap value its typed record calls and its record parser. The methods keep no
 * records here: each wraps one call on an IStringRemap in a lambda and hands it to ForwardTyped,
 * whose status is the answer. Parsing is separate, a static step that supplies ParseStringRecords
 * with the tokenizers it needs.
 */
#include "library/values/remap/string_remap.h"

#include "library/frame/class_table.h"

namespace ka::values {

HRESULT remap::StringKind::ParseRecords(std::u16string_view text, IRemap* remap, IStringRemap* strings,
                                        ParseResult* result) {
  // The walk over the records is still under way while one record's fields are split, so each
  // level has its own tokenizer.
  ComPtr<IGPTokenizer> records = skel::MakeHostObject<IGPTokenizer>(CLSID_GPTokenizer);
  ComPtr<IGPTokenizer> fields = skel::MakeHostObject<IGPTokenizer>(CLSID_GPTokenizer);
  return ParseStringRecords(text, records.Get(), fields.Get(), remap, strings, result);
}

HRESULT GPKaStringRemap::MapText(BSTR text, LONG newValue) {
  return ForwardTyped([&](IStringRemap* s) { return s->MapText(text, newValue); });
}
HRESULT GPKaStringRemap::MapTextToNoData(BSTR text) {
  return ForwardTyped([&](IStringRemap* s) { return s->MapTextToNoData(text); });
}
HRESULT GPKaStringRemap::QueryRecord(LONG index, BSTR* text, LONG* newValue, VARIANT_BOOL* toNoData) {
  return ForwardTyped([&](IStringRemap* s) { return s->QueryRecord(index, text, newValue, toNoData); });
}
HRESULT GPKaStringRemap::Lookup(BSTR text, LONG* newValue, VARIANT_BOOL* toNoData) {
  return ForwardTyped([&](IStringRemap* s) { return s->Lookup(text, newValue, toNoData); });
}
HRESULT GPKaStringRemap::FindText(BSTR text, LONG* index) {
  return ForwardTyped([&](IStringRemap* s) { return s->FindText(text, index); });
}

}  // namespace ka::values

KA_DEFINE_CLASS(GPKaStringRemap, ::ka::values::GPKaStringRemap)
KA_DEFINE_CLASS(GPKaStringRemapType, ::ka::values::GPKaStringRemapType)
