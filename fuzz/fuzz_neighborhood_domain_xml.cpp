// The neighborhood domain's XML document on any input: reading never
// crashes, and a document it accepts writes one that reads back to itself.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > ka::fuzz::kMaxText) return 0;
  ka::fuzz::ReadAnyXml(CLSID_GPKaNeighborhoodDomain, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
