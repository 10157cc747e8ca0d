// The GPKaRemap stream record on any bytes.
#include "fuzz_remap_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ka::fuzz::LoadAnyRecord(CLSID_GPKaRemap, data, size);
  return 0;
}
