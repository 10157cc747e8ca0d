// The map algebra expression's text on any input: every text is a
// statement, accepted whole and shown exactly as given, and its stream
// record and XML document read back to the same text.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > ka::fuzz::kMaxText) return 0;
  std::u16string text = ka::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  ka::fuzz::Parsed p = ka::fuzz::ParseText(CLSID_GPKaMapAlgebraExp, text);
  ka::fuzz::Expect(p.code == 0, "every text is a statement");
  ka::fuzz::Expect(p.shown == text, "the statement is kept exactly");
  ka::fuzz::ExpectRecordReadsBack(CLSID_GPKaMapAlgebraExp, p.value.Get());
  // XML has no U+0000: a statement holding one is refused by the writer.
  if (text.find(u'\0') == std::u16string::npos) {
    ka::fuzz::ExpectXmlReadsBack(CLSID_GPKaMapAlgebraExp, p.value.Get());
  } else {
    std::string xml;
    ka::fuzz::Expect(ka::gp::WriteXmlString(p.value.Get(), &xml) == E_INVALIDARG, "U+0000 is refused by XML");
  }
  return 0;
}
