// A domain document as --domain reads it: the root element names the class
// (by identifier or type name), which is made and filled. Any document
// answers S_OK or E_FAIL; a domain read writes a document that reads back
// to itself.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > ka::fuzz::kMaxText) return 0;
  std::string xml(reinterpret_cast<const char*>(data), size);
  ka::ComPtr<IGPDomain> domain;
  HRESULT hr = ka::gp::ReadXmlObjectString(xml, IGPDomain::iid, domain.PutVoid());
  ka::fuzz::Expect(hr == S_OK || hr == E_FAIL || hr == E_NOINTERFACE, "reading answers S_OK or a failure");
  if (hr != S_OK) return 0;
  ka::fuzz::Expect(static_cast<bool>(domain), "S_OK answers a domain");
  std::string written;
  if (ka::gp::WriteXmlString(domain.Get(), &written) != S_OK) return 0;
  ka::ComPtr<IGPDomain> again;
  ka::fuzz::Expect(ka::gp::ReadXmlObjectString(written, IGPDomain::iid, again.PutVoid()) == S_OK,
                   "a written domain reads");
  std::string rewritten;
  ka::fuzz::Expect(ka::gp::WriteXmlString(again.Get(), &rewritten) == S_OK, "a domain read again writes");
  ka::fuzz::Expect(rewritten == written, "a written domain reads back to itself");
  return 0;
}
