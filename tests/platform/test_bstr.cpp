// Length-prefixed UTF-16 strings: layout, size limits, live counts, UTF-8 edges.
#include <gtest/gtest.h>

#include "platform/bstr.h"
#include "support/leak_check.h"

namespace {

using Strings = ka::test::LeakChecked<>;

TEST_F(Strings, LengthPrefixAndTerminator) {
  BSTR s = SysAllocString(u"abc");
  ASSERT_NE(s, nullptr);
  std::uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u) << "byte count, not characters";
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);

  BSTR z = SysAllocStringLen(nullptr, 5);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(SysStringLen(z), 5u);
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(z[i], 0) << i;
  SysFreeString(z);

  const char16_t embedded[] = u"a\0b";
  BSTR e = SysAllocStringLen(embedded, 3);
  EXPECT_EQ(ka::View(e), std::u16string_view(embedded, 3));
  SysFreeString(e);

  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
}

TEST_F(Strings, HugeLengthsRefused) {
  long before = ka::LiveStringCount();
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
    EXPECT_EQ(ka::LiveStringCount(), before + 3);
    SysFreeString(out);
  }
  EXPECT_EQ(ka::LiveStringCount(), before);
}

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

TEST(Utf8, DecodingReplacesIllFormedInput) {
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
