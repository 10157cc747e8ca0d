// The neighborhood stream record on any bytes: Load never crashes, and a
// record it accepts saves to a record that loads and saves to the same
// bytes.
#include <cstdint>
#include <vector>

#include "fuzz_neighborhood_support.h"
#include "platform/stream.h"

using namespace ka;

namespace {
std::vector<std::uint8_t> Saved(IPersistStream* value) {
  ComPtr<IStream> s;
  CreateMemoryStream(s.Put());
  fuzz::Check(value->Save(s.Get(), TRUE) == S_OK, "a loaded value saves");
  std::vector<std::uint8_t> bytes;
  StreamContent(s.Get(), &bytes);
  return bytes;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ComPtr<IStream> input;
  if (FAILED(CreateMemoryStream(data, size, input.Put()))) return 0;
  auto value = fuzz::New<IPersistStream>(CLSID_GPKaNeighborhood);
  HRESULT hr = value->Load(input.Get());
  fuzz::Check(hr == S_OK || hr == E_FAIL, "Load answers S_OK or E_FAIL");
  if (hr != S_OK) return 0;
  std::vector<std::uint8_t> first = Saved(value.Get());
  ComPtr<IStream> again;
  CreateMemoryStream(first.data(), first.size(), again.Put());
  auto reloaded = fuzz::New<IPersistStream>(CLSID_GPKaNeighborhood);
  fuzz::Check(reloaded->Load(again.Get()) == S_OK, "a saved record loads");
  fuzz::Check(Saved(reloaded.Get()) == first, "a saved record saves to the same bytes");
  return 0;
}
