// ReadExpressionFile on a file of any bytes: it answers S_OK (E_FAIL only
// above the size cap), and what it answers is trimmed lines, each ended by a
// line feed.
#include "fuzz_support.h"
#include "interfaces/ka_expressions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > ka::fuzz::kMaxText) return 0;
  const std::string path = ka::fuzz::WriteScratch("statement.txt", data, size);
  auto ps = ka::fuzz::NewObject<IGPKaMapAlgebraExpPS>(CLSID_GPKaMapAlgebraExp);
  BSTR answer = nullptr;
  HRESULT hr = ps->ReadExpressionFile(ka::Bstr::FromUtf8(path).Get(), &answer);
  ka::Bstr owned = ka::Bstr::Adopt(answer);
  ka::fuzz::Expect(hr == S_OK, "a small file is read");
  std::u16string_view text = owned.View();
  if (!text.empty()) ka::fuzz::Expect(text.back() == u'\n', "every line ends with a line feed");
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(u'\n', at);
    std::u16string_view line = text.substr(at, end - at);
    if (!line.empty()) {
      ka::fuzz::Expect(line.front() != u' ' && line.front() != u'\t', "lines are trimmed at the start");
      ka::fuzz::Expect(line.back() != u' ' && line.back() != u'\t' && line.back() != u'\r',
                       "lines are trimmed at the end");
    }
    at = end + 1;
  }
  return 0;
}
