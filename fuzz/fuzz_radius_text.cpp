// The radius text form on any input (fuzz_surface_text.h).
#include "fuzz_surface_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ka::fuzz::RenderingReadsBack(CLSID_GPKaRadius, data, size);
  return 0;
}
