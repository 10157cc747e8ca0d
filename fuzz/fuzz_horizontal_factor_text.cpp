// The horizontal factor text form on any input: SetAsText never fails as a
// call, and every text it accepts renders as a text that reads back to an
// equal value with the same rendering.
#include "fuzz_cost_factor_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ka::fuzz::TextReadsBack(CLSID_GPKaHorizontalFactor, data, size, true);
  return 0;
}
