// Length-prefixed UTF-16 strings: layout, size limits, live counts, UTF-8 edges.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/bstr.h"
#include "support/leak_check.h"

namespace {

using Strings = ka::test::LeakChecked<>;

TEST_F(Strings, LengthPrefixAndTerminator) {
  BSTR s = SysAllocString(u"abc");
  ASSERT_NE(s, nullptr);
  std::uint32_t prefix;
  // The prefix sits in the four bytes before the first character; it is copied out because the
  // string pointer is not a pointer to a 32-bit integer. For abc it holds 3 x 2 = 6, without the
  // terminator.
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u) << "byte count, not characters";
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);

  // Without a source the characters come back as zeros. The loop runs to index 5 inclusive to
  // cover the terminator after the five characters.
  BSTR z = SysAllocStringLen(nullptr, 5);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(SysStringLen(z), 5u);
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(z[i], 0) << i;
  SysFreeString(z);

  const char16_t embedded[] = u"a\0b";
  // The explicit length carries the zero in the middle; View has to go by the stored length, since
  // a search for the terminator would stop after a.
  BSTR e = SysAllocStringLen(embedded, 3);
  EXPECT_EQ(ka::View(e), std::u16string_view(embedded, 3));
  SysFreeString(e);

  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
}

TEST_F(Strings, HugeLengthsRefused) {
  long before = ka::LiveStringCount();
  // Lengths are in 16-bit units. 0xFFFFFFFF units doubled exceed 32 bits; 0x7FFFFFFF units are
  // 0xFFFFFFFE bytes, and adding the 4-byte prefix and 2-byte terminator passes 32 bits too.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFFu), nullptr) << "byte count would not fit the prefix";
  EXPECT_EQ(ka::LiveStringCount(), before);
}

TEST_F(Strings, LiveCountFollowsAllocations) {
  long before = ka::LiveStringCount();
  BSTR a = SysAllocString(u"one");
  BSTR b = SysAllocStringLen(u"two", 2);
  EXPECT_EQ(ka::LiveStringCount(), before + 2);
  ASSERT_TRUE(SysReAllocString(&a, u"longer text"));
  EXPECT_EQ(ka::View(a), u"longer text");
  EXPECT_EQ(ka::LiveStringCount(), before + 2);
  SysFreeString(a);
  SysFreeString(b);
  {
    ka::Bstr owned(u"held");
    ka::Bstr copy = owned;
    BSTR out = copy.Copy();
    // owned, copy and out are three separate strings. Copy hands its result to the caller, who
    // frees it; the other two go with their owners at the end of the block.
    EXPECT_EQ(ka::LiveStringCount(), before + 3);
    SysFreeString(out);
  }
  EXPECT_EQ(ka::LiveStringCount(), before);
}

// One row serves both directions. The fields are string objects rather than pointers so that a row
// can hold a zero in the middle, given with an explicit length.
struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

TEST(Utf8, DecodingReplacesIllFormedInput) {
  // The number of replacements matters. A cut-off but so far valid sequence gives one: E2 82 at
  // the end becomes a single U+FFFD. Bytes that cannot continue give one each: in E0 80 AF the 80
  // is not allowed after E0, so there are three.
  const Utf8Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated at end", "ab\xE2\x82", u"ab\uFFFD"},
      {"truncated before ascii", "\xF0\x9F\x98z", u"\uFFFDz"},
      {"invalid lead", "\xFF\xFEx", u"\uFFFD\uFFFDx"},
      {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(ka::Utf8ToUtf16(c.utf8), c.utf16) << c.name;
}

TEST(Utf8, EncodingPairsAndLoneSurrogates) {
  // A high surrogate counts only with a low one right after it; each surrogate left alone becomes
  // EF BF BD, so the reversed pair gives it twice.
  const Utf8Case cases[] = {
      {"pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"bmp", "\xE4\xB8\xAD", u"\u4E2D"},
      {"lone high",
       "a\xEF\xBF\xBD"
       "b",
       std::u16string(u"a") + char16_t(0xD83D) + u"b"},
      {"lone low", "\xEF\xBF\xBD", std::u16string(1, char16_t(0xDE00))},
      {"high at end", "x\xEF\xBF\xBD", std::u16string(u"x") + char16_t(0xD83D)},
      {"reversed pair", "\xEF\xBF\xBD\xEF\xBF\xBD", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}},
  };
  for (const auto& c : cases) EXPECT_EQ(ka::Utf16ToUtf8(c.utf16), c.utf8) << c.name;
  // Every well-formed text survives both directions.
  const char* samples[] = {"Rectangle 5 5 CELL", "Zürich – Ελλάδα – Москва", "\xF4\x8F\xBF\xBF", ""};
  for (const char* s : samples) EXPECT_EQ(ka::Utf16ToUtf8(ka::Utf8ToUtf16(s)), s);
}

// Bytes that name a file: what is UTF-8 decodes as UTF-8, every other
// byte becomes its escape U+DC80-U+DCFF, and the bytes come back as given.
TEST(PathBytes, EscapesEveryByteThatIsNotUtf8) {
  // Maps a byte to its escape: 0xE9 gives U+DCE9. The rows use it for bytes from 0x80 up, which
  // keeps the results in U+DC80-U+DCFF.
  auto esc = [](unsigned b) { return char16_t(0xDC00 + b); };
  // Unlike the decoding above, a cut-off sequence gives one unit per byte, E2 82 two of them, or
  // the bytes could not come back. ED B3 A9 would decode to U+DCE9, the escape of E9, so it too is
  // escaped byte by byte; otherwise two names would share one text.
  const Utf8Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"highest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"latin-1 name", "caf\xE9.tif", std::u16string(u"caf") + esc(0xE9) + u".tif"},
      {"lone 0x80", "\x80", std::u16string(1, esc(0x80))},
      {"lone 0xFF", "\xFF", std::u16string(1, esc(0xFF))},
      {"lone C1 lead", "\xC1", std::u16string(1, esc(0xC1))},
      {"truncated two", "a\xC3", std::u16string(u"a") + esc(0xC3)},
      {"truncated at end", "ab\xE2\x82", std::u16string(u"ab") + esc(0xE2) + esc(0x82)},
      {"truncated before ascii", "\xF0\x9F\x98z", std::u16string{esc(0xF0), esc(0x9F), esc(0x98), u'z'}},
      {"overlong slash", "\xC0\xAF", std::u16string{esc(0xC0), esc(0xAF)}},
      {"overlong three", "\xE0\x80\xAF", std::u16string{esc(0xE0), esc(0x80), esc(0xAF)}},
      {"overlong four", "\xF0\x8F\xBF\xBF", std::u16string{esc(0xF0), esc(0x8F), esc(0xBF), esc(0xBF)}},
      {"encoded surrogate", "\xED\xA0\x80", std::u16string{esc(0xED), esc(0xA0), esc(0x80)}},
      {"encoded low surrogate", "\xED\xB3\xA9", std::u16string{esc(0xED), esc(0xB3), esc(0xA9)}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::u16string{esc(0xF4), esc(0x90), esc(0x80), esc(0x80)}},
      {"valid after a bad byte", "\xE9\xC3\xA9", std::u16string{esc(0xE9), u'\u00E9'}},
      {"ascii after a bad byte",
       "\xE9"
       "abc",
       std::u16string{esc(0xE9), u'a', u'b', u'c'}},
      {"lead after a lead", "\xC3\xC3\xA9", std::u16string{esc(0xC3), u'\u00E9'}},
      {"four after a cut four", "\xF0\x9F\xF0\x9F\x98\x80", std::u16string{esc(0xF0), esc(0x9F)} + u"\U0001F600"},
      {"embedded zero", std::string("a\0\xE9", 3), std::u16string{u'a', u'\0', esc(0xE9)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ka::BytesToUtf16(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(ka::Utf16ToBytes(c.utf16), c.utf8) << c.name << ": the bytes as given";
    ka::Bstr b = ka::Bstr::FromBytes(c.utf8);
    EXPECT_EQ(b.Bytes(), c.utf8) << c.name;
    // Bound for XML or JSON, an escape is a replacement, never a bad byte.
    const std::string shown = ka::Utf16ToUtf8(c.utf16);
    EXPECT_EQ(ka::Utf16ToUtf8(ka::Utf8ToUtf16(shown)), shown) << c.name << ": well-formed";
    // The shown text holds no bad bytes, so both decoders agree on it.
    EXPECT_EQ(ka::BytesToUtf16(shown), ka::Utf8ToUtf16(shown)) << c.name;
  }
}

TEST(PathBytes, EveryShortByteStringComesBack) {
  // All texts of one and two bytes, and three-byte texts over the bytes at
  // the edges of the well-formed ranges.
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned b = 0; b < 257; ++b) {
      std::string s(1, static_cast<char>(a));
      // b = 256 stands for no second byte, which fits the one-byte strings into the same loop.
      if (b < 256) s.push_back(static_cast<char>(b));
      ASSERT_EQ(ka::Utf16ToBytes(ka::BytesToUtf16(s)), s) << a << " " << b;
    }
  const unsigned edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                            0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  for (unsigned a : edges)
    for (unsigned b : edges)
      for (unsigned c : edges)
        for (unsigned d : edges) {
          const std::string s{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
          const std::u16string t = ka::BytesToUtf16(s);
          ASSERT_EQ(ka::Utf16ToBytes(t), s);
          // Where the bytes are UTF-8 the text is the UTF-8 decoding.
          const bool escaped = std::any_of(t.begin(), t.end(), [](char16_t u) { return u >= 0xDC80 && u <= 0xDCFF; });
          if (!escaped) {
            ASSERT_EQ(t, ka::Utf8ToUtf16(s));
          }
          // Decoding and encoding returns well-formed bytes unchanged and alters ill-formed ones
          // by a replacement, so the comparison is a second test of validity.
          ASSERT_EQ(escaped, ka::Utf16ToUtf8(ka::Utf8ToUtf16(s)) != s) << "escapes exactly where UTF-8 fails";
        }
}

TEST(PathBytes, SurrogatesWithoutAByte) {
  // Only U+DC80-U+DCFF stand for bytes; other lone surrogates are U+FFFD,
  // as in any UTF-8 text, and a pair is one character.
  const Utf8Case cases[] = {
      {"lone high", "a\xEF\xBF\xBD", std::u16string(u"a") + char16_t(0xD83D)},
      {"low below the escapes", "\xEF\xBF\xBD", std::u16string(1, char16_t(0xDC7F))},
      {"low above the escapes", "\xEF\xBF\xBD", std::u16string(1, char16_t(0xDD00))},
      {"escape of 0x80", "\x80", std::u16string(1, char16_t(0xDC80))},
      {"pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  // Checked in this direction only, because a replacement does not lead back to the surrogate it
  // stands for.
  for (const auto& c : cases) EXPECT_EQ(ka::Utf16ToBytes(c.utf16), c.utf8) << c.name;
  EXPECT_EQ(ka::Utf16ToUtf8(std::u16string(1, char16_t(0xDCE9))), "\xEF\xBF\xBD") << "no ill-formed UTF-8";
}

TEST(CaseMapping, LatinGreekCyrillic) {
  EXPECT_EQ(ka::ToUpper(u"abc xyz"), u"ABC XYZ");
  EXPECT_EQ(ka::ToUpper(u"éàçøþ"), u"ÉÀÇØÞ");
  EXPECT_EQ(ka::ToUpper(u"ąčęłńőšž"), u"ĄČĘŁŃŐŠŽ");
  EXPECT_EQ(ka::ToUpper(u"αβγωάέ"), u"ΑΒΓΩΆΈ");
  EXPECT_EQ(ka::ToUpper(u"жизнь ё"), u"ЖИЗНЬ Ё");
  EXPECT_EQ(ka::ToLower(u"ÀÉÎÕÜ ĀĞŁŽ ΣΔ ЯЖ"), u"àéîõü āğłž σδ яж");
  EXPECT_TRUE(ka::EqualsNoCase(u"Rectangle", u"RECTANGLE"));
  EXPECT_TRUE(ka::EqualsNoCase(u"straße", u"STRAßE"));
  EXPECT_TRUE(ka::EqualsNoCase(u"ΟΔΟΣ", u"οδος"));
  EXPECT_TRUE(ka::EqualsNoCase(u"σ", u"ς")) << "final sigma folds with sigma";
  EXPECT_TRUE(ka::EqualsNoCase(u"Москва", u"МОСКВА"));
  EXPECT_FALSE(ka::EqualsNoCase(u"CELL", u"CELLS"));
  EXPECT_FALSE(ka::EqualsNoCase(u"MAP", u"MAX"));
  EXPECT_FALSE(ka::EqualsNoCase(u"e", u"é"));
  std::u16string lone(1, char16_t(0xD800));
  EXPECT_EQ(ka::ToUpper(lone), lone);
}

TEST(CharType, LetterOrDigit) {
  struct Case {
    char16_t c;
    bool alnum;
    const char* what;
  };
  // The multiplication sign lies among the accented Latin letters, so a plain range test would let
  // it in. Surrogates are judged as single units and refused, which means letters outside the
  // basic plane are not recognised here.
  const Case cases[] = {
      {u'a', true, "ascii letter"},
      {u'Z', true, "ascii capital"},
      {u'7', true, "ascii digit"},
      {u'\u00E9', true, "e acute"},
      {u'\u00DF', true, "sharp s"},
      {u'\u03A9', true, "Greek omega"},
      {u'\u0436', true, "Cyrillic zhe"},
      {u'\u4E2D', true, "CJK"},
      {u'\u0663', true, "Arabic-Indic three"},
      {u'_', false, "underscore"},
      {u' ', false, "blank"},
      {u'-', false, "hyphen"},
      {u'\u00A0', false, "no-break space"},
      {u'\u00D7', false, "multiplication sign"},
      {char16_t(0xD83D), false, "high surrogate"},
      {char16_t(0xDE00), false, "low surrogate"},
      {u'\0', false, "zero"},
  };
  for (const Case& c : cases) EXPECT_EQ(ka::IsCharAlphaNumeric(c.c), c.alnum) << c.what;
}

}  // namespace
