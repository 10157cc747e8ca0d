// Persisted objects inside a stream: class identifier, record length, the
// class's own record. Any bytes answer S_OK or a failure (the dictionary
// fuzz/dict/class_ids_binary.dict holds every class identifier in stream
// order); an object read saves to a record that loads again.
#include "framework/gp_stream.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > ka::fuzz::kMaxText) return 0;
  ka::fuzz::ClassObjects();  // the library's classes are reachable
  ka::ComPtr<IStream> input;
  if (FAILED(ka::CreateMemoryStream(data, size, input.Put()))) return 0;
  ka::ComPtr<IUnknown> object;
  HRESULT hr = ka::gp::LoadObject(input.Get(), IUnknown::iid, object.PutVoid());
  if (FAILED(hr) || !object) return 0;
  ka::ComPtr<IStream> out;
  ka::CreateMemoryStream(out.Put());
  if (ka::gp::SaveObject(out.Get(), object.Get()) != S_OK) return 0;
  out->Seek(0, STREAM_SEEK_SET, nullptr);
  ka::ComPtr<IUnknown> again;
  ka::fuzz::Expect(ka::gp::LoadObject(out.Get(), IUnknown::iid, again.PutVoid()) == S_OK, "a saved object loads");
  return 0;
}
