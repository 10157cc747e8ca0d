// The neighborhood text form on any input: SetAsText never fails as a call,
// and every text it accepts renders as a text that reads back to the same
// value with the same rendering.
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "platform/bstr.h"

using namespace ka;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  Bstr text(Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
  auto value = fuzz::NewObject<IGPValue>(CLSID_GPKaNeighborhood);
  ComPtr<IGPMessage> message;
  fuzz::Expect(value->SetAsText(text.Get(), message.Put()) == S_OK, "SetAsText answers S_OK");
  fuzz::Expect(static_cast<bool>(message), "SetAsText answers a message");
  LONG code = -1;
  message->get_ErrorCode(&code);
  Bstr shown;
  HRESULT hr = value->GetAsText(shown.Out());
  if (code != 0) return 0;
  fuzz::Expect(hr == S_OK, "an accepted text renders");
  auto back = fuzz::NewObject<IGPValue>(CLSID_GPKaNeighborhood);
  ComPtr<IGPMessage> again;
  fuzz::Expect(back->SetAsText(shown.Get(), again.Put()) == S_OK, "the rendering is read");
  LONG againCode = -1;
  again->get_ErrorCode(&againCode);
  fuzz::Expect(againCode == 0, "the rendering is accepted");
  Bstr shownAgain;
  fuzz::Expect(back->GetAsText(shownAgain.Out()) == S_OK, "the reread value renders");
  fuzz::Expect(shownAgain.View() == shown.View(), "the rendering reads back to itself");
  VARIANT_BOOL equal = VARIANT_FALSE;
  back.As<IClone>()->IsEqual(value.As<IClone>().Get(), &equal);
  fuzz::Expect(equal != VARIANT_FALSE, "the reread value is equal");
  return 0;
}
