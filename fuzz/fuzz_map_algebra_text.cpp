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
  // XML has no U+0000 and reads a carriage return as a line feed, so a text
  // holding either changes on its first way through a document (a known
  // limit of the XML form); from then on it must read back to itself.
  if (text.find_first_of(std::u16string_view(u"\r\0", 2)) == std::u16string::npos) {
    ka::fuzz::ExpectXmlReadsBack(CLSID_GPKaMapAlgebraExp, p.value.Get());
  } else {
    std::string xml;
    ka::fuzz::Expect(ka::gp::WriteXmlString(p.value.Get(), &xml) == S_OK, "the value writes");
    ka::fuzz::ReadAnyXml(CLSID_GPKaMapAlgebraExp, xml);
  }
  return 0;
}
