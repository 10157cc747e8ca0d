// The tokenizer's number rule, for host code that converts texts the same way.
#pragma once

#include <string_view>

#include "platform/com.h"

namespace ka::host {

// The runtime's number rule (platform/number_rule.h): the longest leading
// number of a text by the C library's strtod rule in the
// "C" locale (blanks, sign, decimal or hexadecimal digits, exponent, inf,
// nan); 0 when there is none. S_OK when the whole text was the number,
// S_FALSE otherwise.
[[nodiscard]] HRESULT ParseLeadingNumber(std::u16string_view token, double* value);

}  // namespace ka::host
