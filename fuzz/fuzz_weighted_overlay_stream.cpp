// The weighted overlay table's stream record (versions 0 to 2) on any bytes.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ka::fuzz::LoadAnyRecord(CLSID_GPKaWeightedOverlayTable, data, size);
  return 0;
}
