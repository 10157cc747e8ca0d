// Number remap texts on any input, through GPKaNumberRemap and GPKaRemap.
#include "fuzz_remap_support.h"

using namespace ka;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxText) return 0;
  std::u16string text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  fuzz::ExpectRoundTrip(CLSID_GPKaNumberRemap, fuzz::ParseText(CLSID_GPKaNumberRemap, text), true);
  // A remap value reads the same text as numbers first, then as texts.
  fuzz::Parsed remap = fuzz::ParseText(CLSID_GPKaRemap, text);
  LONG kind = 0;
  remap.value.As<IGPKaRemapPS>()->get_RemapKind(&kind);
  fuzz::Expect(kind == GPKaRemapKindNumber || kind == GPKaRemapKindString,
               "a remap value holds a number or string remap");
  return 0;
}
