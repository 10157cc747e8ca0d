// Length-prefixed UTF-16 text strings (the automation text string) and the
// UTF-8 conversions used at the edges: files, command line, GDAL.
#pragma once

#include <string>
#include <string_view>

#include "platform/com.h"

using BSTR = OLECHAR*;

// A BSTR points just past a 32-bit byte count and is zero-terminated. A null
// BSTR is a valid empty text everywhere.
KA_PLATFORM_API BSTR SysAllocString(const OLECHAR* s);
KA_PLATFORM_API BSTR SysAllocStringLen(const OLECHAR* s, std::uint32_t len);  // s may be null: zero-filled
KA_PLATFORM_API std::uint32_t SysStringLen(BSTR s);
KA_PLATFORM_API void SysFreeString(BSTR s);
KA_PLATFORM_API bool SysReAllocString(BSTR* p, const OLECHAR* s);

namespace ka {

// Live BSTR count, for tests that prove nothing was leaked.
KA_PLATFORM_API long LiveStringCount();

// UTF-8 <-> UTF-16. Ill-formed input becomes U+FFFD; never throws on bad
// data (only on allocation failure).
KA_PLATFORM_API std::u16string Utf8ToUtf16(std::string_view s);
KA_PLATFORM_API std::string Utf16ToUtf8(std::u16string_view s);

// Bytes that name a file, or came as an argument, need not be UTF-8 (a file
// made under a Latin-1 locale). These two keep them: well-formed UTF-8
// decodes as above, and every other byte 0x80-0xFF becomes the lone low
// surrogate U+DC80-U+DCFF (the "surrogate escape" of the system's Python),
// which Utf16ToBytes turns back into that byte. A lone surrogate outside
// U+DC80-U+DCFF has no byte and is written as U+FFFD, as Utf16ToUtf8 does.
// Valid UTF-8 comes back byte for byte. Texts bound for XML, JSON or a
// terminal go through Utf16ToUtf8, which never writes ill-formed UTF-8.
KA_PLATFORM_API std::u16string BytesToUtf16(std::string_view bytes);
KA_PLATFORM_API std::string Utf16ToBytes(std::u16string_view s);

inline std::u16string_view View(BSTR s) { return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view(); }
inline std::string ToUtf8(BSTR s) { return Utf16ToUtf8(View(s)); }
inline std::string ToBytes(BSTR s) { return Utf16ToBytes(View(s)); }

// Owning BSTR. Out() releases the held text and gives the slot for an out
// argument.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view s) : p_(SysAllocStringLen(s.data(), static_cast<std::uint32_t>(s.size()))) {
    Check(s.size());
  }
  explicit Bstr(const char16_t* s) : Bstr(s ? std::u16string_view(s) : std::u16string_view()) {}
  static Bstr FromUtf8(std::string_view s) { return Bstr(Utf8ToUtf16(s)); }
  // A path or an argument as the bytes given (BytesToUtf16).
  static Bstr FromBytes(std::string_view s) { return Bstr(BytesToUtf16(s)); }
  static Bstr Adopt(BSTR p) {
    Bstr b;
    b.p_ = p;
    return b;
  }
  Bstr(const Bstr& o) : Bstr(o.View()) {}
  Bstr(Bstr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Bstr& operator=(Bstr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Bstr() { SysFreeString(p_); }

  BSTR Get() const { return p_; }
  BSTR* Out() {
    Reset();
    return &p_;
  }
  BSTR Detach() { return std::exchange(p_, nullptr); }
  void Reset() { SysFreeString(std::exchange(p_, nullptr)); }
  // Fresh copy for an out argument the caller frees.
  BSTR Copy() const { return p_ ? SysAllocStringLen(p_, SysStringLen(p_)) : nullptr; }

  std::u16string_view View() const { return ka::View(p_); }
  std::string Utf8() const { return Utf16ToUtf8(View()); }
  // The bytes a path text names (Utf16ToBytes).
  std::string Bytes() const { return Utf16ToBytes(View()); }
  std::uint32_t Length() const { return SysStringLen(p_); }
  bool Empty() const { return Length() == 0; }

 private:
  void Check(std::size_t n);
  BSTR p_ = nullptr;
};

inline void Bstr::Check(std::size_t n) {
  if (!p_ && n > 0) throw std::bad_alloc();
}

// Case-insensitive comparison of UTF-16 texts (simple case folding of the
// Latin, Greek and Cyrillic ranges and ASCII; what keyword matching needs).
KA_PLATFORM_API bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// Whether a text given is one of our keywords (ASCII, ended by its
// terminator) without regard to case: ASCII is compared in place; a text
// with any other unit goes to the full folding, which also matches the few
// letters outside ASCII that fold to ours.
inline bool SameKeyword(std::u16string_view given, const char16_t* ours) {
  // Ours ends at its terminator; its length is learned on the way.
  for (std::size_t i = 0; i < given.size(); ++i) {
    const char16_t a = given[i], b = ours[i];
    if (a >= 0x80) return EqualsNoCase(given, ours);
    if (b == 0) return false;
    if (a == b) continue;
    const unsigned la = a | 0x20u;
    if (la != (b | 0x20u) || la < u'a' || la > u'z') return false;
  }
  return ours[given.size()] == 0;
}

// Whether an 8-bit text is ASCII throughout (then the comparison below and
// a unit-by-unit widening are all it needs).
inline bool IsAsciiText(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The same for 8-bit texts where only ASCII letters fold (element names,
// driver names, mapping words).
inline bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
KA_PLATFORM_API std::u16string ToUpper(std::u16string_view s);
KA_PLATFORM_API std::u16string ToLower(std::u16string_view s);

// Unicode letter-or-digit test of one UTF-16 unit (the platform's
// IsCharAlphaNumericW). Surrogate halves are neither.
KA_PLATFORM_API bool IsCharAlphaNumeric(char16_t c);

}  // namespace ka
