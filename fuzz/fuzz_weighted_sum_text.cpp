// The text form of a table on the host's table base (the weighted sum) on
// any input: SetAsText never fails as a call, and a text it accepts renders
// as a text that reads back with the same rendering, to a table that reads
// back equal. (The first reading may round a weight: a double's text keeps
// 15 digits.)
#include "fuzz_support.h"

using namespace ka;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxText) return 0;
  const std::u16string text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::Parsed first = fuzz::ParseText(CLSID_GPKaWeightedSum, text);
  if (first.code != 0) return 0;
  fuzz::Parsed again = fuzz::ParseText(CLSID_GPKaWeightedSum, first.shown);
  fuzz::Expect(again.code == 0, "the rendering is accepted");
  fuzz::Expect(again.shown == first.shown, "the rendering reads back to itself");
  fuzz::Parsed third = fuzz::ParseText(CLSID_GPKaWeightedSum, again.shown);
  VARIANT_BOOL equal = VARIANT_FALSE;
  third.value.As<IClone>()->IsEqual(again.value.As<IClone>().Get(), &equal);
  fuzz::Expect(equal != VARIANT_FALSE, "the reread table is equal");
  return 0;
}
