// Objects inside XML documents: the root element names its class by
// identifier, type name or namespace (fuzz/dict/class_ids_text.dict holds
// every class identifier and type name). Any document answers S_OK or a
// failure; an object read writes a document that reads again.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > ka::fuzz::kMaxText) return 0;
  ka::fuzz::ClassObjects();
  std::string xml(reinterpret_cast<const char*>(data), size);
  ka::ComPtr<IUnknown> object;
  HRESULT hr = ka::gp::ReadXmlObjectString(xml, IUnknown::iid, object.PutVoid());
  if (FAILED(hr) || !object) return 0;
  std::string written;
  if (ka::gp::WriteXmlString(object.Get(), &written) != S_OK) return 0;
  ka::ComPtr<IUnknown> again;
  ka::fuzz::Expect(ka::gp::ReadXmlObjectString(written, IUnknown::iid, again.PutVoid()) == S_OK,
                   "a written object reads");
  return 0;
}
