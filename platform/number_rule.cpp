#include "platform/number_rule.h"

#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace ka {

namespace {

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// What TakeCutShortNumbers hands out; fixed storage, so that noting a
// token never allocates.
struct CutShortNote {
  std::size_t count = 0;
  char token[48] = {};
  std::size_t length = 0;
  double value = 0;
};
thread_local CutShortNote t_cutShort;

void NoteCutShort(const char* token, const char* end, double value) {
  if (t_cutShort.count++ > 0) return;
  t_cutShort.length = std::min<std::size_t>(static_cast<std::size_t>(end - token), sizeof t_cutShort.token - 1);
  std::memcpy(t_cutShort.token, token, t_cutShort.length);
  t_cutShort.value = value;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

[[nodiscard]] HRESULT ParseAscii(const char* p, const char* end, double* value) {
  while (p < end && IsAsciiSpace(*p)) ++p;
  const char* const token = p;
  const char* const tokenEnd = end;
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
  // In a locale that writes a decimal comma, a comma right after the whole
  // digits stands for the point: the number is read from a copy holding a
  // point there. Offsets into the copy are offsets into the text.
  constexpr std::size_t kShort = 64;
  char shortCopy[kShort];
  std::string longCopy;
  if (!hex) {
    const char* q = p;
    while (q < end && *q >= '0' && *q <= '9') ++q;
    if (q < end && *q == ',' && LocaleUsesDecimalComma()) {
      const std::size_t n = static_cast<std::size_t>(end - p);
      char* copy = shortCopy;
      if (n > kShort) {
        longCopy.assign(p, n);
        copy = longCopy.data();
      } else {
        std::memcpy(copy, p, n);
      }
      copy[q - p] = '.';
      p = copy;
      end = copy + n;
    }
  }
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
  if (stop == end) return S_OK;
  // A number followed by more than blanks was cut short.
  for (const char* q = stop; q < end; ++q) {
    if (!IsAsciiSpace(*q)) {
      NoteCutShort(token, tokenEnd, *value);
      break;
    }
  }
  return S_FALSE;
}

// The count of digits before the exponent of a scientific text.
int MantissaDigits(const char* first, const char* last) {
  int n = 0;
  for (const char* p = first; p < last && *p != 'e'; ++p) n += *p >= '0' && *p <= '9';
  return n;
}

// The automation rule over the digits std::to_chars gives in scientific
// form ("d.ddde+XX"), written into `out` (at least 32 bytes); its length.
std::size_t AutomationText(char* out, double d, int digits) {
  char* o = out;
  if (std::isnan(d)) return static_cast<std::size_t>(std::memcpy(o, "NaN", 3), 3);
  if (std::isinf(d)) {
    if (d < 0) return static_cast<std::size_t>(std::memcpy(o, "-Infinity", 9), 9);
    return static_cast<std::size_t>(std::memcpy(o, "Infinity", 8), 8);
  }
  if (d == 0) return static_cast<std::size_t>((*o = '0'), 1);
  char buf[48];
  // The shortest digits that read back as `d` are its rounding to any
  // count of significant digits up to 15 that holds them all: a double's
  // half unit in the last place is below the half unit of the 15th digit
  // (for normal numbers; a subnormal has fewer bits). So the shortest form
  // is taken when it is short enough (the common case, and a faster
  // conversion), the rounded one otherwise.
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  if (digits > 15 || !std::isnormal(d) || r.ec != std::errc() || MantissaDigits(buf, r.ptr) > digits)
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, digits - 1);
  const char* p = buf;
  if (*p == '-') {
    *o++ = '-';
    ++p;
  }
  char mant[24];
  int n = 0;
  while (p < r.ptr && *p != 'e') {
    if (*p != '.') mant[n++] = *p;
    ++p;
  }
  int exp = 0;
  const bool negativeExp = p + 1 < r.ptr && p[1] == '-';
  for (const char* q = p + 2; q < r.ptr; ++q) exp = exp * 10 + (*q - '0');
  if (negativeExp) exp = -exp;
  while (n > 1 && mant[n - 1] == '0') --n;
  if (exp >= digits || exp < -5) {
    *o++ = mant[0];
    if (n > 1) {
      *o++ = '.';
      std::memcpy(o, mant + 1, static_cast<std::size_t>(n - 1));
      o += n - 1;
    }
    *o++ = 'E';
    *o++ = exp < 0 ? '-' : '+';
    const int magnitude = exp < 0 ? -exp : exp;
    if (magnitude < 10) *o++ = '0';
    o = std::to_chars(o, o + 4, magnitude).ptr;
  } else if (exp >= 0) {
    const int whole = exp + 1;
    if (n <= whole) {
      std::memcpy(o, mant, static_cast<std::size_t>(n));
      o += n;
      for (int i = n; i < whole; ++i) *o++ = '0';
    } else {
      std::memcpy(o, mant, static_cast<std::size_t>(whole));
      o += whole;
      *o++ = '.';
      std::memcpy(o, mant + whole, static_cast<std::size_t>(n - whole));
      o += n - whole;
    }
  } else {
    *o++ = '0';
    *o++ = '.';
    for (int i = 0; i < -exp - 1; ++i) *o++ = '0';
    std::memcpy(o, mant, static_cast<std::size_t>(n));
    o += n;
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace

CutShortNumbers TakeCutShortNumbers() {
  CutShortNumbers taken;
  taken.count = t_cutShort.count;
  if (taken.count > 0) {
    taken.firstToken.assign(t_cutShort.token, t_cutShort.length);
    taken.firstValue = t_cutShort.value;
  }
  t_cutShort = CutShortNote{};
  return taken;
}

bool LocaleUsesDecimalComma() {
  // nl_langinfo answers for the calling thread's locale (uselocale), else
  // the process's.
  const char* radix = nl_langinfo(RADIXCHAR);
  return radix && radix[0] == ',' && radix[1] == '\0';
}

void AppendAutomationNumber(std::string* out, double value, int digits) {
  char buf[48];
  digits = digits < 1 ? 1 : digits > 17 ? 17 : digits;
  out->append(buf, AutomationText(buf, value, digits));
}

void AppendAutomationNumber(std::u16string* out, double value, int digits) {
  char buf[48];
  digits = digits < 1 ? 1 : digits > 17 ? 17 : digits;
  const std::size_t n = AutomationText(buf, value, digits);
  out->append(buf, buf + n);
}

std::size_t WriteAutomationNumber(char16_t* out, double value, int digits) {
  char buf[48];
  digits = digits < 1 ? 1 : digits > 17 ? 17 : digits;
  const std::size_t n = AutomationText(buf, value, digits);
  std::copy(buf, buf + n, out);
  return n;
}

void AppendFixedNumber(std::string* out, double value, int decimals) {
  // The largest double has 309 whole digits.
  char buf[400];
  decimals = decimals < 0 ? 0 : decimals > 60 ? 60 : decimals;
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec == std::errc()) out->append(buf, r.ptr);
}

void AppendGeneralNumber(std::string* out, double value, int precision) {
  char buf[48];
  precision = precision < 1 ? 1 : precision > 17 ? 17 : precision;
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
  if (r.ec == std::errc()) out->append(buf, r.ptr);
}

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
