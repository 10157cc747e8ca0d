// The neighborhood text form on any input: SetAsText never fails as a call,
// and every text it accepts renders as a text that reads back to the same
// value with the same rendering.
#include <cstdint>
#include <string_view>

#include "fuzz_neighborhood_support.h"
#include "platform/bstr.h"

using namespace ka;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  Bstr text(Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
  auto value = fuzz::New<IGPValue>(CLSID_GPKaNeighborhood);
  ComPtr<IGPMessage> message;
  fuzz::Check(value->SetAsText(text.Get(), message.Put()) == S_OK, "SetAsText answers S_OK");
  fuzz::Check(static_cast<bool>(message), "SetAsText answers a message");
  LONG code = -1;
  message->get_ErrorCode(&code);
  Bstr shown;
  HRESULT hr = value->GetAsText(shown.Out());
  if (code != 0) return 0;
  fuzz::Check(hr == S_OK, "an accepted text renders");
  auto back = fuzz::New<IGPValue>(CLSID_GPKaNeighborhood);
  ComPtr<IGPMessage> again;
  fuzz::Check(back->SetAsText(shown.Get(), again.Put()) == S_OK, "the rendering is read");
  LONG againCode = -1;
  again->get_ErrorCode(&againCode);
  fuzz::Check(againCode == 0, "the rendering is accepted");
  Bstr shownAgain;
  fuzz::Check(back->GetAsText(shownAgain.Out()) == S_OK, "the reread value renders");
  fuzz::Check(shownAgain.View() == shown.View(), "the rendering reads back to itself");
  VARIANT_BOOL equal = VARIANT_FALSE;
  back.As<IClone>()->IsEqual(value.As<IClone>().Get(), &equal);
  fuzz::Check(equal != VARIANT_FALSE, "the reread value is equal");
  return 0;
}
