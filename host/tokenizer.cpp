// The host tokenizer. One pass over the text: every call starts where the
// previous one stopped, so a whole text costs time linear in its length.
#include <locale.h>
#include <stdlib.h>

#include <bitset>
#include <charconv>
#include <cmath>
#include <string>

#include "framework/host_clsids.h"
#include "framework/host_framework.h"
#include "host/host_class.h"
#include "host/host_util.h"
#include "host/tokenizer.h"

namespace ka::host {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

class GPTokenizer : public IGPTokenizer {
 public:
  using Interfaces = InterfaceList<IGPTokenizer>;
  virtual ~GPTokenizer() = default;

  HRESULT Start(BSTR text, BSTR delimiters) override {
    return Guarded([&] {
      text_.assign(View(text));
      // Clear only the bits the last start set: a tokenizer restarted per
      // record must not pay for the whole 8 KB table each time.
      for (char16_t d : delimiterList_) delimiters_.reset(d);
      delimiterList_.assign(View(delimiters));
      for (char16_t d : delimiterList_) delimiters_.set(d);
      pos_ = 0;
      endGiven_ = false;
      return S_OK;
    });
  }

  HRESULT NextToken(BSTR* token) override {
    if (!token) return E_POINTER;
    *token = nullptr;
    if (pos_ >= text_.size()) return S_FALSE;
    std::size_t end = FindDelimiter(pos_);
    std::size_t begin = pos_;
    pos_ = end < text_.size() ? end + 1 : end;
    return OutText(std::u16string_view(text_).substr(begin, end - begin), token);
  }

  HRESULT NextTokenMerged(BSTR* token) override {
    if (!token) return E_POINTER;
    *token = nullptr;
    while (true) {
      while (pos_ < text_.size() && IsDelimiter(text_[pos_])) ++pos_;
      if (pos_ >= text_.size()) {
        // The end is reported once, as an empty token, then no more.
        if (endGiven_) return S_FALSE;
        endGiven_ = true;
        return OutText(u"", token);
      }
      std::size_t end = FindDelimiter(pos_);
      std::size_t begin = pos_;
      pos_ = end < text_.size() ? end + 1 : end;
      while (begin < end && IsBlank(text_[begin])) ++begin;
      while (end > begin && IsBlank(text_[end - 1])) --end;
      // A piece of blanks only is no token: an empty token means the end.
      if (begin < end) return OutText(std::u16string_view(text_).substr(begin, end - begin), token);
    }
  }

  HRESULT RestOfText(BSTR* rest) override {
    if (!rest) return E_POINTER;
    *rest = nullptr;
    std::u16string_view all(text_);
    return OutText(pos_ < all.size() ? all.substr(pos_) : std::u16string_view(), rest);
  }

  HRESULT TokenToDouble(BSTR token, double* value) override {
    if (!value) return E_POINTER;
    *value = 0;
    return Guarded([&] { return ParseLeadingNumber(View(token), value); });
  }

 private:
  bool IsDelimiter(char16_t c) const { return delimiters_.test(c); }

  std::size_t FindDelimiter(std::size_t from) const {
    while (from < text_.size() && !IsDelimiter(text_[from])) ++from;
    return from;
  }

  std::u16string text_;
  std::bitset<65536> delimiters_;
  std::u16string delimiterList_;
  std::size_t pos_ = 0;
  bool endGiven_ = false;
};

}  // namespace

HRESULT ParseLeadingNumber(std::u16string_view token, double* value) {
  *value = 0;
  // Only ASCII can be part of a number; anything else stops it.
  std::string s(token.size(), '\x01');
  for (std::size_t i = 0; i < token.size(); ++i)
    if (token[i] < 0x80) s[i] = static_cast<char>(token[i]);
  const char* p = s.data();
  const char* end = p + s.size();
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

}  // namespace ka::host

KA_HOST_CLASS(CLSID_GPTokenizer, ka::host::GPTokenizer)
