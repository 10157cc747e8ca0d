// The stream record of a table on the host's table base (the weighted sum)
// on any bytes: Load never crashes, and a record it accepts saves to a
// record that loads and saves to the same bytes.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ka::fuzz::LoadAnyRecord(CLSID_GPKaWeightedSum, data, size);
  return 0;
}
