// XML documents of the weighted overlay table on any input.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > ka::fuzz::kMaxText) return 0;
  ka::fuzz::ReadAnyXml(CLSID_GPKaWeightedOverlayTable, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
