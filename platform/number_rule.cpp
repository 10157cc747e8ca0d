#include "platform/number_rule.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <string>

namespace ka {

namespace {

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

[[nodiscard]] HRESULT ParseAscii(const char* p, const char* end, double* value) {
  while (p < end && IsAsciiSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end || *p == '+' || *p == '-') return S_FALSE;
  double result = 0;
  // "0x" starts a hexadecimal number only when a hex digit follows (after
  // an optional point); otherwise the number is the "0".
  bool hex = end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
             (IsHexDigit(p[2]) || (p[2] == '.' && end - p > 3 && IsHexDigit(p[3])));
  std::from_chars_result r;
  if (hex) {
    r = std::from_chars(p + 2, end, result, std::chars_format::hex);
  } else {
    r = std::from_chars(p, end, result, std::chars_format::general);
  }
  if (r.ec == std::errc::invalid_argument) return S_FALSE;
  const char* stop = r.ptr;
  if (r.ec == std::errc::result_out_of_range) {
    // Same answer as the C library: the largest magnitude on overflow, the
    // nearest representable (possibly zero) value on underflow. The "C"
    // locale object keeps the user's locale out of it.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string piece(p, stop);
    result = cLocale ? strtod_l(piece.c_str(), nullptr, cLocale) : HUGE_VAL;
  }
  *value = negative ? -result : result;
  return stop == end ? S_OK : S_FALSE;
}

}  // namespace

[[nodiscard]] HRESULT ParseLeadingNumber(std::u16string_view token, double* value) {
  *value = 0;
  // Only ASCII can be part of a number; anything else stops it.
  constexpr std::size_t kShort = 64;
  char shortText[kShort];
  std::string longText;
  char* s = shortText;
  if (token.size() > kShort) {
    longText.resize(token.size());
    s = longText.data();
  }
  for (std::size_t i = 0; i < token.size(); ++i) s[i] = token[i] < 0x80 ? static_cast<char>(token[i]) : '\x01';
  return ParseAscii(s, s + token.size(), value);
}

[[nodiscard]] HRESULT ParseLeadingNumber(std::string_view token, double* value) {
  *value = 0;
  return ParseAscii(token.data(), token.data() + token.size(), value);
}

}  // namespace ka
