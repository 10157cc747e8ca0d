// The host's message catalogue: the text behind every host message code,
// and the codes the host itself uses for its own checks (docs/messages.md).
#pragma once

#include <span>
#include <string>

#include "framework/host_framework.h"

namespace ka::host {

// Codes the host's own checks use.
inline constexpr LONG kMsgInvalidValue = 10001;      // value text not valid for its type
inline constexpr LONG kMsgDataTypeRejected = 10002;  // candidate data type not accepted
inline constexpr LONG kMsgValueRejected = 10003;     // value of a kind the type does not take

struct CatalogEntry {
  LONG code;
  const char16_t* text;
};

// Every catalogued code with its text, in ascending code order.
std::span<const CatalogEntry> MessageCatalog();

// The catalogue text of a code; "Error <code>" for a code not catalogued.
std::u16string MessageText(LONG code);

// A new host message with the given parts.
[[nodiscard]] HRESULT MakeMessage(LONG type, LONG code, std::u16string_view description, IGPMessage** message);

// The success message (informative, code 0, no text).
[[nodiscard]] HRESULT MakeSuccessMessage(IGPMessage** message);

// The invalid-value error naming the value's text.
[[nodiscard]] HRESULT MakeInvalidValueMessage(IGPValue* value, IGPMessage** message);

}  // namespace ka::host
