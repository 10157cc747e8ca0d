// The XML form of a table on the host's table base (the weighted sum) on
// any document: reading never crashes, and a document it accepts writes a
// document that reads and writes back to the same text.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > ka::fuzz::kMaxText) return 0;
  ka::fuzz::ReadAnyXml(CLSID_GPKaWeightedSum, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
