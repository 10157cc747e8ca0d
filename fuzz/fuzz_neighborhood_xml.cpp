// The neighborhood XML form on any document: reading never crashes, and a
// document it accepts writes a document that reads and writes back to the
// same text.
#include <cstdint>
#include <string>

#include "framework/gp_xml.h"
#include "fuzz_neighborhood_support.h"

using namespace ka;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  std::string xml(reinterpret_cast<const char*>(data), size);
  auto value = fuzz::New<IUnknown>(CLSID_GPKaNeighborhood);
  if (gp::ReadXmlString(xml, value.Get()) != S_OK) return 0;
  std::string first;
  fuzz::Check(gp::WriteXmlString(value.Get(), &first) == S_OK, "a read value writes");
  auto again = fuzz::New<IUnknown>(CLSID_GPKaNeighborhood);
  fuzz::Check(gp::ReadXmlString(first, again.Get()) == S_OK, "a written document reads");
  std::string second;
  fuzz::Check(gp::WriteXmlString(again.Get(), &second) == S_OK, "a reread value writes");
  fuzz::Check(first == second, "a written document writes back to itself");
  return 0;
}
