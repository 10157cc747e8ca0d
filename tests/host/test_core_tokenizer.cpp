// The host tokenizer.
#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core_test_util.h"
#include "platform/number_rule.h"

namespace ka::coretest {
namespace {

// Drives one tokenizer object through text and delimiter pairs and checks the tokens, the unread
// rest and the numbers parsed from tokens. A test calls Start, which gives the object its text and
// delimiters and begins again at the front, then drains it through All or single calls; the
// position inside the object is shared by NextToken, NextTokenMerged and RestOfText. Number
// conversion takes its text from the caller, so it needs no Start. It is checked beside a second,
// 8-bit parser and under a comma locale.
class Tokenizer : public Checked {
 protected:
  ComPtr<IGPTokenizer> t_ = New<IGPTokenizer>(CLSID_GPTokenizer);

  void Start(std::u16string_view text, std::u16string_view delimiters) {
    Bstr a(text), b(delimiters);
    ASSERT_EQ(t_->Start(a.Get(), b.Get()), S_OK);
  }
  // Every token until S_FALSE.
  std::vector<std::string> All(bool merged) {
    std::vector<std::string> out;
    // The bound turns a tokenizer that does not report S_FALSE into a failed test instead of a
    // hang; the texts passed here have far fewer than 1000 tokens.
    for (int guard = 0; guard < 1000; ++guard) {
      Bstr token;
      HRESULT hr = merged ? t_->NextTokenMerged(token.Out()) : t_->NextToken(token.Out());
      if (hr == S_FALSE) {
        EXPECT_FALSE(token.Get()) << "no text at the end";
        return out;
      }
      EXPECT_EQ(hr, S_OK);
      out.push_back(token.Utf8());
    }
    ADD_FAILURE() << "the tokenizer does not end";
    return out;
  }
  std::string Rest() {
    Bstr r;
    EXPECT_EQ(t_->RestOfText(r.Out()), S_OK);
    return r.Utf8();
  }
};

struct SplitCase {
  const char16_t* text;
  const char16_t* delimiters;
  std::vector<std::string> plain;
  std::vector<std::string> merged;
};

const std::vector<SplitCase>& SplitCases() {
  static const std::vector<SplitCase> cases = {
      {u"a b c", u" ", {"a", "b", "c"}, {"a", "b", "c", ""}},
      {u"a  b", u" ", {"a", "", "b"}, {"a", "b", ""}},
      {u",a,", u",", {"", "a"}, {"a", ""}},
      {u"", u" ", {}, {""}},
      {u";;;", u";", {"", "", ""}, {""}},
      {u"a;b c", u"; ", {"a", "b", "c"}, {"a", "b", "c", ""}},
      {u"abc", u"", {"abc"}, {"abc", ""}},
      {u" x ; y ", u";", {" x ", " y "}, {"x", "y", ""}},
      {u"a; \t;b", u";", {"a", " \t", "b"}, {"a", "b", ""}},
      {u"'red pine' 7", u"'", {"", "red pine", " 7"}, {"red pine", "7", ""}},
      {u"('landuse' 50 (1 1; 2 5));1 9 1",
       u")",
       {"('landuse' 50 (1 1; 2 5", "", ";1 9 1"},
       {"('landuse' 50 (1 1; 2 5", ";1 9 1", ""}},
      // Delimiters beyond ASCII: a few, and more than a short list holds.
      {u"a\u00a7b\u3000c", u"\u3000\u00a7", {"a", "b", "c"}, {"a", "b", "c", ""}},
      {u"x\u2460y\u2468z,w",
       u"\u2460\u2461\u2462\u2463\u2464\u2465\u2466\u2467\u2468,",
       {"x", "y", "z", "w"},
       {"x", "y", "z", "w", ""}},
      {u"p\u2461q", u"\u2460\u2462\u2463\u2464\u2465\u2466\u2467\u2468\u2469", {"p\u2461q"}, {"p\u2461q", ""}},
      // A text longer than the tokenizer keeps in itself.
      {u"one two three four five six seven eight nine ten eleven",
       u" ",
       {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven"},
       {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", ""}},
  };
  return cases;
}

TEST_F(Tokenizer, SplitsPlainAndMerged) {
  for (const auto& c : SplitCases()) {
    Start(c.text, c.delimiters);
    EXPECT_EQ(All(false), c.plain) << Utf16ToUtf8(c.text);
    Start(c.text, c.delimiters);
    EXPECT_EQ(All(true), c.merged) << Utf16ToUtf8(c.text);
  }
}

// The tokenizer's second face: the same merged tokens, as views of its own
// text, from a text and delimiters given by pointer and length (a text
// holding U+0000 is split as a runtime string of it would be); the end is
// one empty token, then none, until it is started again.
TEST_F(Tokenizer, SpansAreTheMergedTokensAsViews) {
  auto spans = t_.As<IGPTokenizerSpans>();
  ASSERT_TRUE(spans);
  auto all = [&] {
    std::vector<std::string> out;
    for (int guard = 0; guard < 1000; ++guard) {
      const OLECHAR* p = reinterpret_cast<const OLECHAR*>(this);
      ULONG n = 99;
      HRESULT hr = spans->NextTokenMergedSpan(&p, &n);
      if (hr == S_FALSE) {
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(n, 0u);
        return out;
      }
      EXPECT_EQ(hr, S_OK);
      EXPECT_NE(p, nullptr) << "even the empty token points into the text";
      out.push_back(Utf16ToUtf8(std::u16string_view(p, n)));
    }
    ADD_FAILURE() << "the tokenizer does not end";
    return out;
  };
  for (const auto& c : SplitCases()) {
    const std::u16string_view text(c.text), delimiters(c.delimiters);
    ASSERT_EQ(spans->StartSpan(text.data(), static_cast<ULONG>(text.size()), delimiters.data(),
                               static_cast<ULONG>(delimiters.size())),
              S_OK);
    EXPECT_EQ(all(), c.merged) << Utf16ToUtf8(c.text);
    // Started through either face, the other reads on from the same place.
    Start(c.text, c.delimiters);
    EXPECT_EQ(all(), c.merged) << Utf16ToUtf8(c.text);
  }
  const std::u16string withNul(u"a\0b c", 5);
  ASSERT_EQ(spans->StartSpan(withNul.data(), 5, u" ", 1), S_OK);
  EXPECT_EQ(all(), (std::vector<std::string>{std::string("a\0b", 3), "c", ""}));
  // A view stays what it was while later tokens are taken.
  ASSERT_EQ(spans->StartSpan(u"left right", 10, u" ", 1), S_OK);
  const OLECHAR* first = nullptr;
  ULONG length = 0;
  ASSERT_EQ(spans->NextTokenMergedSpan(&first, &length), S_OK);
  all();
  EXPECT_EQ(std::u16string_view(first, length), u"left");
  EXPECT_EQ(spans->StartSpan(nullptr, 1, u" ", 1), E_POINTER);
  EXPECT_EQ(spans->StartSpan(nullptr, 0, nullptr, 0), S_OK);
  EXPECT_EQ(all(), (std::vector<std::string>{""}));
  EXPECT_EQ(spans->NextTokenMergedSpan(nullptr, &length), E_POINTER);
}

TEST_F(Tokenizer, SpanNumbersAreTheTokensNumbers) {
  auto spans = t_.As<IGPTokenizerSpans>();
  ASSERT_TRUE(spans);
  const char16_t* tokens[] = {u"12.5",
                              u"-0",
                              u"1e-7",
                              u"1e21",
                              u"0x1p3",
                              u"12abc",
                              u"abc",
                              u"",
                              u" 7",
                              u"inf",
                              u"nan",
                              u"12345678901234567",
                              u"0.30000000000000004",
                              u"1e400"};
  for (const char16_t* token : tokens) {
    Bstr text(token);
    double viaText = -1, viaSpan = -2;
    const HRESULT a = t_->TokenToDouble(text.Get(), &viaText);
    const std::u16string_view view(token);
    const HRESULT b = spans->SpanToDouble(view.data(), static_cast<ULONG>(view.size()), &viaSpan);
    EXPECT_EQ(a, b) << Utf16ToUtf8(token);
    EXPECT_EQ(std::isnan(viaText), std::isnan(viaSpan)) << Utf16ToUtf8(token);
    EXPECT_EQ(std::signbit(viaText), std::signbit(viaSpan)) << Utf16ToUtf8(token);
    if (!std::isnan(viaText)) {
      EXPECT_EQ(viaText, viaSpan) << Utf16ToUtf8(token);
    }
  }
  // A token is its length, not up to its first U+0000.
  double v = 0;
  EXPECT_EQ(spans->SpanToDouble(u"5\0", 2, &v), S_FALSE);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(spans->SpanToDouble(u"5", 1, nullptr), E_POINTER);
}

TEST_F(Tokenizer, EndStaysEndUntilStartedAgain) {
  Start(u"a", u" ");
  EXPECT_EQ(All(true), (std::vector<std::string>{"a", ""}));
  Bstr token;
  EXPECT_EQ(t_->NextTokenMerged(token.Out()), S_FALSE);
  EXPECT_EQ(t_->NextToken(token.Out()), S_FALSE);
  Start(u"b c", u" ");
  EXPECT_EQ(All(false), (std::vector<std::string>{"b", "c"}));
  // The text is used up here, yet a null output pointer is reported as such and not as S_FALSE.
  EXPECT_EQ(t_->NextToken(nullptr), E_POINTER);
}

TEST_F(Tokenizer, RestartingForgetsTheEarlierDelimiters) {
  // One tokenizer serves record after record with changing delimiter sets.
  Start(u"a;b c", u";");
  EXPECT_EQ(All(false), (std::vector<std::string>{"a", "b c"}));
  Start(u"a;b c", u" ");
  EXPECT_EQ(All(false), (std::vector<std::string>{"a;b", "c"}));
  Start(u"a;b c", u"");
  EXPECT_EQ(All(false), (std::vector<std::string>{"a;b c"}));
  // From a long list of delimiters beyond ASCII back to a short one.
  Start(u"a\u2460b\u2469c", u"\u2460\u2461\u2462\u2463\u2464\u2465\u2466\u2467\u2468\u2469");
  EXPECT_EQ(All(false), (std::vector<std::string>{"a", "b", "c"}));
  Start(u"a\u2460b\u2469c;d", u";\u2469");
  EXPECT_EQ(All(false), (std::vector<std::string>{"a\u2460b", "c", "d"}));
  // A long text, then a short one: nothing of the first is left.
  Start(u"one two three four five six seven eight nine ten eleven twelve", u" ");
  All(false);
  Start(u"x y", u" ");
  EXPECT_EQ(All(false), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(Rest(), "");
}

TEST_F(Tokenizer, RestOfTextIsWhatNoTokenTookYet) {
  Start(u"IRREGULAR 2 3 1 0 1;0 1 0", u" ");
  EXPECT_EQ(Rest(), "IRREGULAR 2 3 1 0 1;0 1 0");
  Bstr token;
  // Takes "IRREGULAR", "2" and "3"; the one string is reused and ends up holding the last of them.
  for (int i = 0; i < 3; ++i) t_->NextToken(token.Out());
  EXPECT_EQ(token.Utf8(), "3");
  EXPECT_EQ(Rest(), "1 0 1;0 1 0");
  All(false);
  EXPECT_EQ(Rest(), "");
  Start(u"a  b", u" ");
  t_->NextTokenMerged(token.Out());
  EXPECT_EQ(Rest(), " b") << "runs are merged only when the next token is taken";
}

TEST_F(Tokenizer, TokenToDoubleTakesTheLongestLeadingNumber) {
  const double inf = HUGE_VAL;
  struct Case {
    const char16_t* token;
    double value;
    HRESULT hr;
  } cases[] = {
      {u"10", 10, S_OK},       {u"1e3", 1000, S_OK},
      {u"0x10", 16, S_OK},     {u"abc", 0, S_FALSE},
      {u"12abc", 12, S_FALSE}, {u"-5", -5, S_OK},
      {u" ", 0, S_FALSE},      {u"", 0, S_FALSE},
      {u"1,5", 1, S_FALSE},    {u".5", 0.5, S_OK},
      {u"+2", 2, S_OK},        {u"1e", 1, S_FALSE},
      {u"--1", 0, S_FALSE},    {u"-", 0, S_FALSE},
      {u"1e999", inf, S_OK},   {u"-1e999", -inf, S_OK},
      {u"1e-999", 0, S_OK},    {u" 7", 7, S_OK},
      {u"7 ", 7, S_FALSE},     {u"inf", inf, S_OK},
      {u"0x", 0, S_FALSE},     {u"0x1p4", 16, S_OK},
      {u"\uFF15", 0, S_FALSE}, {u"5\u00B0", 5, S_FALSE},
      {u"0.1", 0.1, S_OK},     {u"4.9e-324", 4.9e-324, S_OK},
  };
  for (const auto& c : cases) {
    Bstr token(c.token);
    double v = -123;
    EXPECT_EQ(t_->TokenToDouble(token.Get(), &v), c.hr) << Utf16ToUtf8(c.token);
    EXPECT_EQ(v, c.value) << Utf16ToUtf8(c.token);
    // The runtime's 8-bit form of the rule, over the token narrowed unit by
    // unit (a unit above 0x7F as a byte above it), answers the same.
    std::string narrow;
    for (const char16_t* u = c.token; *u; ++u) narrow += *u < 0x80 ? static_cast<char>(*u) : '\xC3';
    double w = -123;
    EXPECT_EQ(ka::ParseLeadingNumber(std::string_view(narrow), &w), c.hr) << Utf16ToUtf8(c.token);
    EXPECT_EQ(w, c.value) << Utf16ToUtf8(c.token);
  }
  double v = 1;
  EXPECT_EQ(t_->TokenToDouble(nullptr, &v), S_FALSE);
  EXPECT_EQ(v, 0);
  Bstr nan(u"nan");
  ASSERT_EQ(t_->TokenToDouble(nan.Get(), &v), S_OK);
  EXPECT_TRUE(std::isnan(v));
}

// A locale whose decimal separator is a comma: an installed one, else one
// compiled for the test into a temporary folder (removed with the object).
struct CommaLocale {
  // Stays empty until a comma locale is in effect; the test skips on that.
  std::string name;
  std::filesystem::path dir;

  CommaLocale() {
    for (const char* n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
      if (std::setlocale(LC_NUMERIC, n)) {
        name = n;
        return;
      }
    }
    dir = std::filesystem::temp_directory_path() / ("ka_core_locale_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    // The name stays empty but the folder is already set, so the destructor still removes it.
    if (std::system(command.c_str()) != 0) return;
    ::setenv("LOCPATH", dir.c_str(), 1);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) name = "de_DE.UTF-8";
  }
  ~CommaLocale() {
    // The locale belongs to the whole process; later tests must not inherit the comma.
    std::setlocale(LC_NUMERIC, "C");
    if (!dir.empty()) {
      ::unsetenv("LOCPATH");
      std::filesystem::remove_all(dir);
    }
  }
};

// A point reads in every locale; where the locale writes a decimal comma, a
// comma in the point's place reads as the point too, and nothing after the
// number is taken into it.
TEST_F(Tokenizer, TokenToDoubleReadsAPointEverywhereAndTheLocalesComma) {
  struct Case {
    const char16_t* token;
    HRESULT inC, inComma;
    double valueInC, valueInComma;
  } cases[] = {
      {u"1.5", S_OK, S_OK, 1.5, 1.5},
      {u"1,5", S_FALSE, S_OK, 1, 1.5},
      {u"-12,25e1", S_FALSE, S_OK, -12, -122.5},
      {u",5", S_FALSE, S_OK, 0, 0.5},
      {u"1,5,5", S_FALSE, S_FALSE, 1, 1.5},
      {u"1.5,5", S_FALSE, S_FALSE, 1.5, 1.5},
      {u"1e3,5", S_FALSE, S_FALSE, 1000, 1000},
      {u"0x1,8", S_FALSE, S_FALSE, 1, 1},
  };
  auto check = [&](bool commaLocale) {
    for (const Case& c : cases) {
      Bstr token(c.token);
      double v = -99;
      EXPECT_EQ(t_->TokenToDouble(token.Get(), &v), commaLocale ? c.inComma : c.inC) << token.Utf8();
      EXPECT_EQ(v, commaLocale ? c.valueInComma : c.valueInC) << token.Utf8();
    }
  };
  check(false);
  CommaLocale comma;
  if (comma.name.empty()) GTEST_SKIP() << "no locale with a decimal comma can be had";
  ASSERT_EQ(std::strtod("1,5", nullptr), 1.5) << "the locale really uses a comma";
  check(true);
}

TEST_F(Tokenizer, LongTextsAreTokenizedWhole) {
  // About 10 MB of UTF-16: two million numbered tokens.
  const int count = 2'000'000;
  std::u16string text;
  // A token takes at most three digits and two delimiters, so six units each avoid any regrowth.
  text.reserve(std::size_t(count) * 6);
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i % 1000);
    text.append(n.begin(), n.end());
    text += (i % 3 == 0) ? u";;" : u";";
  }
  for (bool merged : {false, true}) {
    Start(text, u";");
    long tokens = 0, sum = 0, empties = 0;
    Bstr token;
    HRESULT hr;
    while ((hr = merged ? t_->NextTokenMerged(token.Out()) : t_->NextToken(token.Out())) == S_OK) {
      if (token.Empty()) {
        ++empties;
        continue;
      }
      ++tokens;
      double v = 0;
      t_->TokenToDouble(token.Get(), &v);
      sum += static_cast<long>(v);
    }
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(tokens, count);
    long expectedSum = 0;
    for (int i = 0; i < count; ++i) expectedSum += i % 1000;
    EXPECT_EQ(sum, expectedSum);
    // Plain tokens: one empty token per doubled delimiter; merged: the end.
    EXPECT_EQ(empties, merged ? 1 : (count + 2) / 3);
  }
}

}  // namespace
}  // namespace ka::coretest
