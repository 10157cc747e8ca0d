// The fuzzy function stream record on any bytes: Load never crashes, and a
// record it accepts saves to a record that loads and saves to the same
// bytes.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ka::fuzz::LoadAnyRecord(CLSID_GPKaFuzzyFunction, data, size);
  return 0;
}
