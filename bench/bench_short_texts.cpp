// The short texts users type into the surface-model parameters, read and
// written through SetAsText and GetAsText, beside the least the same work
// can cost in the same program: the UTF-16 text split at blanks, the first
// piece compared without regard to case against the type's keywords, and
// each number read with std::from_chars (reading), or the same numbers
// written with std::to_chars after the keyword into a UTF-16 text
// (writing).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "framework/host_framework.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"

namespace {

struct Sample {
  const CLSID* clsid;
  const char* text;
  // The keywords the type tells apart, upper case; the text's keyword is one.
  std::vector<std::string> keywords;
};

const Sample kRadius{&CLSID_GPKaRadius, "FIXED 500 3", {"VARIABLE", "FIXED"}};
const Sample kVariogram{
    &CLSID_GPKaSemiVariogram, "Spherical 12 100 50 0", {"SPHERICAL", "CIRCULAR", "EXPONENTIAL", "GAUSSIAN", "LINEAR"}};
const Sample kFuzzy{&CLSID_GPKaFuzzyFunction,
                    "Gaussian 10 0.5",
                    {"LINEAR", "GAUSSIAN", "SMALL", "LARGE", "NEAR", "MSSMALL", "MSLARGE"}};
const Sample kTime{
    &CLSID_GPKaTimeConfiguration, "WithinDay 172 6 18", {"WHOLEYEAR", "WITHINDAY", "MULTIPLEDAYS", "SPECIALDAYS"}};
const Sample kHorizontal{
    &CLSID_GPKaHorizontalFactor, "LINEAR 0.5 120 0.02", {"BINARY", "LINEAR", "INVERSE_LINEAR", "FORWARD", "TABLE"}};
const Sample kVertical{&CLSID_GPKaVerticalFactor,
                       "COS_SEC -80 80 2 3",
                       {"BINARY", "LINEAR", "SYMMETRIC_LINEAR", "INVERSE_LINEAR", "SYMMETRIC_INVERSE_LINEAR", "COS",
                        "SEC", "COS_SEC", "SEC_COS", "TABLE"}};

const ka::bench::Library& Lib() {
  static const bool warm =
      (ka::bench::Lib().WarmUp({CLSID_GPKaRadius, CLSID_GPKaSemiVariogram, CLSID_GPKaFuzzyFunction,
                                CLSID_GPKaTimeConfiguration, CLSID_GPKaHorizontalFactor, CLSID_GPKaVerticalFactor}),
       true);
  (void)warm;
  return ka::bench::Lib();
}

void Parse(benchmark::State& state, const Sample& s) { ka::bench::TimeSetAsText(state, Lib(), *s.clsid, s.text); }

bool SameLetters(std::u16string_view piece, const std::string& upper) {
  if (piece.size() != upper.size()) return false;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    char16_t c = piece[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (c != static_cast<unsigned char>(upper[i])) return false;
  }
  return true;
}

// The floor of a parse: the same UTF-16 text split at blanks, its keyword
// found among the type's, its numbers read with std::from_chars.
void SplitFromChars(benchmark::State& state, const Sample& s) {
  const std::u16string text = ka::Bstr::FromUtf8(s.text).View().data();
  for (auto _ : state) {
    std::u16string_view rest(text);
    int keyword = -1;
    double sum = 0;
    bool first = true;
    while (!rest.empty()) {
      std::size_t blank = rest.find(u' ');
      std::u16string_view piece = rest.substr(0, blank);
      rest = blank == std::u16string_view::npos ? std::u16string_view() : rest.substr(blank + 1);
      if (piece.empty()) continue;
      if (first) {
        for (std::size_t k = 0; k < s.keywords.size(); ++k)
          if (SameLetters(piece, s.keywords[k])) keyword = static_cast<int>(k);
        first = false;
        continue;
      }
      char narrow[64];
      std::size_t n = 0;
      for (char16_t c : piece)
        if (n < sizeof narrow) narrow[n++] = static_cast<char>(c);
      double v = 0;
      std::from_chars(narrow, narrow + n, v);
      sum += v;
    }
    benchmark::DoNotOptimize(keyword);
    benchmark::DoNotOptimize(sum);
  }
}

void Format(benchmark::State& state, const Sample& s) {
  auto value = Lib().Create<IGPValue>(*s.clsid);
  ka::ComPtr<IGPMessage> message;
  if (!value || FAILED(value->SetAsText(ka::Bstr::FromUtf8(s.text).Get(), message.Put()))) {
    state.SkipWithError("no value");
    return;
  }
  for (auto _ : state) {
    ka::Bstr out;
    if (FAILED(value->GetAsText(out.Out()))) {
      state.SkipWithError("no text");
      break;
    }
    benchmark::DoNotOptimize(out.Get());
  }
}

// The floor of a write: the keyword and the numbers of the value's text,
// the numbers written with std::to_chars, into one UTF-16 text.
void ToChars(benchmark::State& state, const Sample& s) {
  auto value = Lib().Create<IGPValue>(*s.clsid);
  ka::ComPtr<IGPMessage> message;
  ka::Bstr written;
  if (!value || FAILED(value->SetAsText(ka::Bstr::FromUtf8(s.text).Get(), message.Put())) ||
      FAILED(value->GetAsText(written.Out()))) {
    state.SkipWithError("no value");
    return;
  }
  // The numbers the value writes, read back from its own text.
  std::string text = written.Utf8();
  std::string keyword = text.substr(0, text.find(' '));
  std::vector<double> numbers;
  for (std::size_t at = text.find(' '); at != std::string::npos && at + 1 < text.size(); at = text.find(' ', at + 1)) {
    double v = 0;
    if (std::from_chars(text.data() + at + 1, text.data() + text.size(), v).ec == std::errc()) numbers.push_back(v);
  }
  for (auto _ : state) {
    char buffer[160];
    char* p = std::copy(keyword.begin(), keyword.end(), buffer);
    for (double v : numbers) {
      *p++ = ' ';
      p = std::to_chars(p, buffer + sizeof buffer, v).ptr;
    }
    std::u16string out(buffer, p);
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK_CAPTURE(Format, radius, kRadius);
BENCHMARK_CAPTURE(ToChars, radius, kRadius);
BENCHMARK_CAPTURE(Format, semivariogram, kVariogram);
BENCHMARK_CAPTURE(ToChars, semivariogram, kVariogram);
BENCHMARK_CAPTURE(Format, fuzzy, kFuzzy);
BENCHMARK_CAPTURE(ToChars, fuzzy, kFuzzy);
BENCHMARK_CAPTURE(Format, time, kTime);
BENCHMARK_CAPTURE(ToChars, time, kTime);
BENCHMARK_CAPTURE(Format, horizontal, kHorizontal);
BENCHMARK_CAPTURE(ToChars, horizontal, kHorizontal);
BENCHMARK_CAPTURE(Format, vertical, kVertical);
BENCHMARK_CAPTURE(ToChars, vertical, kVertical);

BENCHMARK_CAPTURE(Parse, radius, kRadius);
BENCHMARK_CAPTURE(SplitFromChars, radius, kRadius);
BENCHMARK_CAPTURE(Parse, semivariogram, kVariogram);
BENCHMARK_CAPTURE(SplitFromChars, semivariogram, kVariogram);
BENCHMARK_CAPTURE(Parse, fuzzy, kFuzzy);
BENCHMARK_CAPTURE(SplitFromChars, fuzzy, kFuzzy);
BENCHMARK_CAPTURE(Parse, time, kTime);
BENCHMARK_CAPTURE(SplitFromChars, time, kTime);
BENCHMARK_CAPTURE(Parse, horizontal, kHorizontal);
BENCHMARK_CAPTURE(SplitFromChars, horizontal, kHorizontal);
BENCHMARK_CAPTURE(Parse, vertical, kVertical);
BENCHMARK_CAPTURE(SplitFromChars, vertical, kVertical);

}  // namespace

BENCHMARK_MAIN();
