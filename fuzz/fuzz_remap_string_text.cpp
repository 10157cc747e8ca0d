// String remap texts on any input.
#include "fuzz_remap_support.h"

using namespace ka;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxText) return 0;
  std::u16string text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  // Passing false switches off the number-only exemptions, so an accepted text must read back even
  // when its rendering is empty.
  fuzz::ExpectRoundTrip(CLSID_GPKaStringRemap, fuzz::ParseText(CLSID_GPKaStringRemap, text), false);
  return 0;
}
