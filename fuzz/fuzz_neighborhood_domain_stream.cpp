// The neighborhood domain's stream record on any bytes: Load answers S_OK or
// E_FAIL, and a record it accepts saves to one that loads and saves alike.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > ka::fuzz::kMaxText) return 0;
  ka::fuzz::LoadAnyRecord(CLSID_GPKaNeighborhoodDomain, data, size);
  return 0;
}
