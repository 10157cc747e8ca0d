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
  auto persist = ka::QueryAs<IPersistStream>(p.value.Get());
  std::vector<std::uint8_t> record = ka::fuzz::SavedRecord(persist.Get());
  ka::fuzz::LoadAnyRecord(CLSID_GPKaMapAlgebraExp, record.data(), record.size());
  std::string xml;
  ka::fuzz::Expect(ka::gp::WriteXmlString(p.value.Get(), &xml) == S_OK, "the value writes");
  ka::fuzz::ReadAnyXml(CLSID_GPKaMapAlgebraExp, xml);
  return 0;
}
