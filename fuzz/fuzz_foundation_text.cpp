// Texts of the cell size and the evaluation scale; the first byte picks the
// value. SetAsText answers S_OK and a message on any text, and the text an
// accepted value shows is accepted again and shows the same.
#include "fuzz_support.h"

namespace {
const CLSID* const kValues[] = {&CLSID_GPKaCellSize, &CLSID_GPEvaluationScale};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ka;
  if (size < 1 || size > fuzz::kMaxText) return 0;
  REFCLSID clsid = *kValues[data[0] % std::size(kValues)];
  std::u16string text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  // The evaluation scale answers an empty text with no message at all.
  if (text.empty()) return 0;
  fuzz::Parsed first = fuzz::ParseText(clsid, text);
  if (first.code != 0) return 0;
  fuzz::Parsed again = fuzz::ParseText(clsid, first.shown);
  fuzz::Expect(again.code == 0, "the shown text is accepted");
  fuzz::Expect(again.shown == first.shown, "the shown text shows itself");
  return 0;
}
