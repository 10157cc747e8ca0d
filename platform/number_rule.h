// The runtime's one rule for reading a number from a text: the longest
// leading number by the C library's strtod rule in the "C" locale (blanks,
// sign, decimal or hexadecimal digits, exponent, inf, nan). The host
// tokenizer's number conversion is this rule, and library code that reads
// many numbers calls it directly instead of handing each field to the
// tokenizer as a text of its own.
#pragma once

#include <string_view>

#include "platform/com.h"

namespace ka {

// 0 when there is no leading number. S_OK when the whole text was the
// number, S_FALSE otherwise. Allocates nothing for texts of up to 64 units.
KA_PLATFORM_API HRESULT ParseLeadingNumber(std::u16string_view token, double* value);
// The same rule over 8-bit text, for readers that narrow a token while they
// look for its end: the answer equals that of the UTF-16 text whose units
// are these bytes (bytes above 0x7F, like units above it, end a number).
KA_PLATFORM_API HRESULT ParseLeadingNumber(std::string_view token, double* value);

}  // namespace ka
