// XML documents of the three remap values and the remap domain on any
// input: reading answers S_OK or E_FAIL, and a document read writes one
// that reads back and writes the same.
#include "fuzz_remap_support.h"

using namespace ka;

namespace {
const CLSID* const kClasses[] = {&CLSID_GPKaRemap, &CLSID_GPKaNumberRemap, &CLSID_GPKaStringRemap,
                                 &CLSID_GPKaRemapDomain};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > fuzz::kMaxText) return 0;
  REFCLSID clsid = *kClasses[data[0] % 4];
  std::string xml(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzz::ReadAnyXml(clsid, xml);
  return 0;
}
