// The fuzzy function text form on any input: SetAsText never fails as a
// call, and every text it accepts renders as a text that reads back to the
// same rendering (the host's double text keeps 15 significant digits, so
// numbers may round).
#include "fuzz_cost_factor_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ka::fuzz::TextReadsBack(CLSID_GPKaFuzzyFunction, data, size, false);
  return 0;
}
