// The runtime's one rule for reading a number from a text: the longest
// leading number by the C library's strtod rule in the "C" locale (blanks,
// sign, decimal or hexadecimal digits, exponent, inf, nan). The host
// tokenizer's number conversion is this rule, and library code that reads
// many numbers calls it directly instead of handing each field to the
// tokenizer as a text of its own.
//
// Texts, XML and model documents travel between machines, so numbers are
// written with a point whatever locale the process has set, and read with
// a point everywhere; where the process's numeric locale (LC_NUMERIC, as
// setlocale left it for the calling thread) writes a decimal comma, a comma
// in that place is read as the point too, so that what a user of such a
// locale types still means what it says. Nothing here consults the C
// library's locale-dependent formatting (printf, strtod): the digits come
// from std::to_chars and std::from_chars.
#pragma once

#include <string>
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

// Tokens whose number was read from their front, the rest dropped ("10abc"
// read as 10, "2,5" as 2 where a point is the separator), on the calling
// thread since the last call: how many, and the first of them (cut to 47
// bytes) with the number read. Taking resets the count. The grammars that
// read the longest leading number keep doing so; a command tells its user.
struct CutShortNumbers {
  std::size_t count = 0;
  std::string firstToken;
  double firstValue = 0;
};
KA_PLATFORM_API CutShortNumbers TakeCutShortNumbers();

// True when the calling thread's numeric locale writes its decimal
// separator as a comma (as German and French do).
KA_PLATFORM_API bool LocaleUsesDecimalComma();

// ---- Writing ---------------------------------------------------------------
//
// Each appends to `out` and is the C locale's output of the printf format
// named, byte for byte, in every locale.

// The automation text of a number with up to `digits` significant digits
// (15 for doubles, 7 for singles): no trailing zeros, plain notation for
// magnitudes from 1e-5 up to below 10^digits, E notation beyond them with a
// sign and at least two exponent digits ("1E+20", "1.5E-07"); "NaN",
// "Infinity", "-Infinity".
KA_PLATFORM_API void AppendAutomationNumber(std::string* out, double value, int digits);
KA_PLATFORM_API void AppendAutomationNumber(std::u16string* out, double value, int digits);
// The same written into `out` (room for at least 32 units); the count of
// units written. For writers that put a whole text together in one buffer.
KA_PLATFORM_API std::size_t WriteAutomationNumber(char16_t* out, double value, int digits);
// "%.*f": `decimals` digits after the point.
KA_PLATFORM_API void AppendFixedNumber(std::string* out, double value, int decimals);
// "%.*g": `precision` significant digits, the shorter of plain and E form.
KA_PLATFORM_API void AppendGeneralNumber(std::string* out, double value, int precision);

}  // namespace ka
