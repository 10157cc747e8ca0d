// Stream records of the cell size, the evaluation scale, the map algebra
// expression and the two name domains on any bytes; the first byte picks
// the class.
#include "fuzz_support.h"

namespace {
const CLSID* const kClasses[] = {&CLSID_GPKaCellSize, &CLSID_GPEvaluationScale, &CLSID_GPKaMapAlgebraExp,
                                 &CLSID_GPKaNameDomain, &CLSID_GPKaTextTableNameDomain};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  ka::fuzz::LoadAnyRecord(*kClasses[data[0] % std::size(kClasses)], data + 1, size - 1);
  return 0;
}
