// XML documents of the three remap values and the remap domain on any
// input: reading answers S_OK or E_FAIL, and a document read writes one
// that reads back and writes the same.
#include "framework/gp_xml.h"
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
  auto value = fuzz::NewObject<IUnknown>(clsid);
  HRESULT hr = gp::ReadXmlString(xml, value.Get());
  fuzz::Expect(hr == S_OK || hr == E_FAIL, "reading answers S_OK or E_FAIL");
  if (hr != S_OK) return 0;
  std::string written;
  fuzz::Expect(gp::WriteXmlString(value.Get(), &written) == S_OK, "a value read writes");
  auto again = fuzz::NewObject<IUnknown>(clsid);
  fuzz::Expect(gp::ReadXmlString(written, again.Get()) == S_OK, "a written document reads");
  std::string rewritten;
  fuzz::Expect(gp::WriteXmlString(again.Get(), &rewritten) == S_OK, "a value read again writes");
  fuzz::Expect(rewritten == written, "a written document reads back to itself");
  return 0;
}
