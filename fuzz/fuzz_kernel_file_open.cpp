// Kernel files through the whole opening path: a neighborhood text naming
// a file of any bytes ("IRREGULAR <file>", "WEIGHT <file>"). SetAsText
// answers S_OK and a message; an accepted kernel renders and its record
// loads back.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > ka::fuzz::kMaxText || size == 0) return 0;
  const std::string path = ka::fuzz::WriteScratch("kernel.txt", data + 1, size - 1);
  const std::string text = std::string(data[0] & 1 ? "WEIGHT " : "IRREGULAR ") + path;
  ka::fuzz::Parsed p = ka::fuzz::ParseText(CLSID_GPKaNeighborhood, ka::Utf8ToUtf16(text));
  if (p.code != 0) return 0;
  ka::fuzz::ExpectRecordReadsBack(CLSID_GPKaNeighborhood, p.value.Get());
  return 0;
}
