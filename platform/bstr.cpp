// Length-prefixed strings and the UTF-8 <-> UTF-16 conversions.
#include "platform/bstr.h"

#include <cstdlib>
#include <limits>

namespace {

// Allocates, measures and frees length-prefixed strings and converts text between UTF-8 and
// UTF-16. The string functions share one block layout, byte count, text, then terminator, and
// callers hold a pointer to the text. SysAllocStringLen makes the blocks and raises the live
// count, and SysFreeString lowers it again. The conversions are two templates, Decode and Encode,
// whose mode fixes at compile time what ill-formed input turns into.
std::atomic<long> g_liveStrings{0};

// The byte count sits in the four bytes before the text.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// Largest length whose byte count (plus terminator) still fits the prefix.
constexpr std::uint32_t kMaxLen =
    (std::numeric_limits<std::uint32_t>::max() - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR);

// Steps back from the text to the start of the block, which is also the pointer malloc returned
// and free needs. The text must not be null.
std::uint32_t* Header(BSTR s) { return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(s) - kPrefix); }

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* s, std::uint32_t len) {
  // An over-long request is turned away before it counts as an allocation, and before its byte
  // count could overflow the 32-bit prefix.
  if (len > kMaxLen || ka::AllocationRefused()) return nullptr;
  std::size_t bytes = static_cast<std::size_t>(len) * sizeof(OLECHAR);
  auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) {
    ka::NoteAllocationFailure();
    return nullptr;
  }
  // The prefix holds the bytes of the text without the terminator: three units give a count of 6
  // in a block of 4 + 6 + 2 = 12 bytes.
  std::uint32_t count = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &count, kPrefix);
  auto* text = reinterpret_cast<OLECHAR*>(block + kPrefix);
  if (s)
    std::memcpy(text, s, bytes);
  else
    std::memset(text, 0, bytes);
  text[len] = 0;
  g_liveStrings.fetch_add(1, std::memory_order_relaxed);
  return text;
}

BSTR SysAllocString(const OLECHAR* s) {
  if (!s) return nullptr;
  std::size_t n = std::char_traits<char16_t>::length(s);
  // Must come before the cast, which would cut a length beyond 32 bits down to a small one.
  if (n > kMaxLen) return nullptr;
  return SysAllocStringLen(s, static_cast<std::uint32_t>(n));
}

std::uint32_t SysStringLen(BSTR s) {
  if (!s) return 0;
  std::uint32_t bytes;
  // The length comes from the prefix and not from a scan, so zero units inside the text count as
  // part of it.
  std::memcpy(&bytes, Header(s), kPrefix);
  return bytes / sizeof(OLECHAR);
}

void SysFreeString(BSTR s) {
  if (!s) return;
  g_liveStrings.fetch_sub(1, std::memory_order_relaxed);
  std::free(Header(s));
}

bool SysReAllocString(BSTR* p, const OLECHAR* s) {
  if (!p) return false;
  BSTR fresh = nullptr;
  if (s) {
    // The copy is made before the old text is freed, so a failure leaves the caller's text
    // untouched and s may point into that text. A null s ends in a null text and success.
    fresh = SysAllocString(s);
    if (!fresh) return false;
  }
  SysFreeString(*p);
  *p = fresh;
  return true;
}

namespace ka {

long LiveStringCount() { return g_liveStrings.load(std::memory_order_relaxed); }

namespace {

// What a decoder does with one maximal ill-formed subpart of its input.
enum class IllFormed { Replace, Escape };

template <IllFormed mode>
std::u16string Decode(std::string_view s) {
  std::u16string out;
  // Enough for any input, since no sequence yields more units than it has bytes.
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  // The bytes [from, to) begin no character: one replacement for them all,
  // or each byte as its escape. They are never ASCII (an ASCII byte ends a
  // sequence before it).
  auto bad = [&](std::size_t from, std::size_t to) {
    if constexpr (mode == IllFormed::Replace)
      out.push_back(0xFFFD);
    else
      for (std::size_t k = from; k < to; ++k) out.push_back(static_cast<char16_t>(0xDC00 + p[k]));
  };
  while (i < n) {
    unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte follow the standard's
    // table of well-formed sequences; anything else is one maximal
    // ill-formed subpart.
    int len;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    // C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so they join
    // stray continuation bytes in the last branch.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
      // A second byte below A0 would spell a character under U+0800 in three bytes, an overlong
      // form.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      bad(i, i + 1);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 1; k < len; ++k, ++j) {
      unsigned char c = j < n ? p[j] : 0;
      unsigned char cl = k == 1 ? lo : 0x80, ch = k == 1 ? hi : 0xBF;
      if (j >= n || c < cl || c > ch) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      // The byte at j is not consumed and is decoded afresh: E2 82 41 gives one U+FFFD, or U+DCE2
      // U+DC82 when escaping, and then the letter A.
      bad(i, j);
      i = j;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves F600 here, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i = j;
  }
  return out;
}

template <IllFormed mode>
std::string Encode(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      // The low half has been used up with the high one, so the loop must skip it.
      ++i;
    } else if (mode == IllFormed::Escape && cp >= 0xDC80 && cp <= 0xDCFF) {
      out.push_back(static_cast<char>(cp - 0xDC00));  // the byte it stands for
      continue;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // lone surrogate
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) { return Decode<IllFormed::Replace>(s); }
std::string Utf16ToUtf8(std::u16string_view s) { return Encode<IllFormed::Replace>(s); }
std::u16string BytesToUtf16(std::string_view bytes) { return Decode<IllFormed::Escape>(bytes); }
std::string Utf16ToBytes(std::u16string_view s) { return Encode<IllFormed::Escape>(s); }

}  // namespace ka
