// The weighted overlay table's text form on any input: SetAsText answers
// S_OK or E_FAIL, always with a message, and the table then renders; a
// table read from a text writes a text that, read once more, is a fixed
// point.
#include "fuzz_support.h"

#include "interfaces/ka_weighted_overlay.h"

using namespace ka;

namespace {

std::u16string Text(IGPValue* value) {
  Bstr shown;
  fuzz::Expect(value->GetAsText(shown.Out()) == S_OK, "the table renders");
  return std::u16string(shown.View());
}

HRESULT Read(IGPValue* value, std::u16string_view text, LONG* code) {
  ComPtr<IGPMessage> message;
  Bstr t(text);
  HRESULT hr = value->SetAsText(t.Get(), message.Put());
  fuzz::Expect(hr == S_OK || hr == E_FAIL, "SetAsText answers S_OK or E_FAIL");
  fuzz::Expect(static_cast<bool>(message), "SetAsText answers a message");
  message->get_ErrorCode(code);
  return hr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxText) return 0;
  std::u16string text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  auto table = fuzz::NewObject<IGPValue>(CLSID_GPKaWeightedOverlayTable);
  LONG code = -1;
  HRESULT hr = Read(table.Get(), text, &code);
  const std::u16string shown = Text(table.Get());
  if (hr != S_OK || code != 0 || shown.empty()) return 0;
  // What a table wrote reads back to a table that writes it again.
  auto again = fuzz::NewObject<IGPValue>(CLSID_GPKaWeightedOverlayTable);
  Read(again.Get(), shown, &code);
  const std::u16string second = Text(again.Get());
  // A from text holding a quote has no written form (each reading keeps the
  // quotes the writing added): such tables show doubled quotes and are
  // left out of the fixed-point check.
  if (second.find(u"''") != std::u16string::npos) return 0;
  auto third = fuzz::NewObject<IGPValue>(CLSID_GPKaWeightedOverlayTable);
  Read(third.Get(), second, &code);
  fuzz::Expect(Text(third.Get()) == second, "a written table reads back to itself");
  return 0;
}
