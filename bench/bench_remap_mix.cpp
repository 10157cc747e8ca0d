// Remap texts as users write them, each beside the least work that reads or
// writes the same text: a number mix (ranges, single values, negative
// bounds, NODATA outputs and a closing "NODATA 0") against a std::from_chars
// loop over the same fields and a std::to_chars loop writing the same text,
// and string remaps with quoted class names against a bare split of the same
// text. Items are records, so the items-per-second columns compare directly,
// and the 1k and 100k rows show what a record costs as the remap grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_records.h"
#include "bench/bench_support.h"
#include "framework/host_framework.h"
#include "interfaces/ka_remap.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"

namespace {

using ka::bench::Lib;
using ka::bench::Records;

// One record of the number mix.
struct NumberRecord {
  double from, to;
  int value;
  bool range, toNoData;
};

// Elevation-like classes: every fifth record a single value, every seventh
// mapped to NODATA, bounds from negative to positive with fractions.
std::vector<NumberRecord> NumberMix(int n) {
  std::vector<NumberRecord> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double from = -500.0 + i * 0.75;
    NumberRecord r{from, from + 0.5, i % 250 - 20, i % 5 != 0, i % 7 == 3};
    if (!r.range) r.to = r.from;
    out.push_back(r);
  }
  return out;
}

void AppendDouble(std::string* out, double d) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 17);
  out->append(buf, r.ptr);
}

// The text the library writes for the mix (and reads back).
std::string NumberText(const std::vector<NumberRecord>& records) {
  std::string text;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const NumberRecord& r = records[i];
    if (i) text += ';';
    AppendDouble(&text, r.from);
    if (r.range) {
      text += ' ';
      AppendDouble(&text, r.to);
    }
    text += ' ';
    if (r.toNoData)
      text += "NODATA";
    else
      text += std::to_string(r.value);
  }
  text += ";NODATA 0";
  return text;
}

const std::string& NumberMixText(int n) {
  static std::map<int, std::string> made;
  std::string& text = made[n];
  if (text.empty()) text = NumberText(NumberMix(n));
  return text;
}

void BM_NumberMixParse(benchmark::State& state) {
  ka::bench::ParseRecords(state, CLSID_GPKaNumberRemap, NumberMixText(static_cast<int>(state.range(0))));
}

// The same fields found and converted with std::from_chars, kept in a
// vector as the remap keeps them: a new one for each text read, made room
// for once from the count of ";" (as the string split below).
void BM_BareFromChars(benchmark::State& state) {
  const std::string& text = NumberMixText(static_cast<int>(state.range(0)));
  std::vector<NumberRecord> out;
  for (auto _ : state) {
    out = std::vector<NumberRecord>();
    out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), ';')) + 1);
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      const char* recordEnd = p;
      while (recordEnd < end && *recordEnd != ';') ++recordEnd;
      std::string_view fields[3];
      int n = 0;
      for (const char* q = p; q < recordEnd && n < 3;) {
        while (q < recordEnd && *q == ' ') ++q;
        const char* s = q;
        while (q < recordEnd && *q != ' ') ++q;
        if (q > s) fields[n++] = std::string_view(s, static_cast<std::size_t>(q - s));
      }
      p = recordEnd + 1;
      if (n < 2 || fields[0] == "NODATA") continue;
      NumberRecord r{};
      std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), r.from);
      r.to = r.from;
      if (n == 3) std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), r.to);
      std::string_view last = fields[n - 1];
      r.toNoData = last == "NODATA";
      if (!r.toNoData) std::from_chars(last.data(), last.data() + last.size(), r.value);
      out.push_back(r);
    }
    benchmark::DoNotOptimize(out.data());
  }
  Records(state);
}

void BM_NumberMixFormat(benchmark::State& state) {
  auto value = ka::bench::ParsedValue(CLSID_GPKaNumberRemap, NumberMixText(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    ka::Bstr text;
    value->GetAsText(text.Out());
    benchmark::DoNotOptimize(text.Get());
  }
  Records(state);
}

// The same text written with std::to_chars into a growing buffer.
void BM_BareToChars(benchmark::State& state) {
  const std::vector<NumberRecord> records = NumberMix(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string text = NumberText(records);
    benchmark::DoNotOptimize(text.data());
  }
  Records(state);
}

// Land-cover class names, some with blanks and so quoted.
const std::string& StringMixText(int n) {
  static std::map<int, std::string> made;
  std::string& text = made[n];
  if (text.empty()) {
    static const char* const kNames[] = {"oak", "red pine", "water", "mixed forest", "urban", "bare rock"};
    for (int i = 0; i < n; ++i) {
      const std::string name = kNames[i % 6] + std::to_string(i);
      if (i) text += ';';
      if (name.find(' ') != std::string::npos)
        text += "'" + name + "'";
      else
        text += name;
      text += ' ';
      text += i % 9 == 4 ? "NODATA" : std::to_string(i % 40);
    }
  }
  return text;
}

void BM_StringMixParse(benchmark::State& state) {
  ka::bench::ParseRecords(state, CLSID_GPKaStringRemap, StringMixText(static_cast<int>(state.range(0))));
}

// One record of a string remap as the host's remap keeps it.
struct TextRecord {
  std::u16string text;
  int value;
  bool toNoData;
};

// The same records split at ";" in the same UTF-16 text, names taken whole
// (quoted or not, the quotes dropped) and kept as UTF-16 strings as the
// remap keeps them, the output either the word NODATA or a value converted
// with std::from_chars: what any reader of these texts must do, and no more.
// Each text read gives a new list, the previous one dropped, as each
// SetAsText gives the value a new remap; the list is made room for once,
// from the count of ";".
void BM_BareStringSplit(benchmark::State& state) {
  const std::u16string text = ka::Utf8ToUtf16(StringMixText(static_cast<int>(state.range(0))));
  std::vector<TextRecord> out;
  for (auto _ : state) {
    out = std::vector<TextRecord>();
    out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), u';')) + 1);
    const char16_t* p = text.data();
    const char16_t* end = p + text.size();
    while (p < end) {
      const char16_t* recordEnd = p;
      while (recordEnd < end && *recordEnd != u';') ++recordEnd;
      const char16_t* split = recordEnd;
      while (split > p && split[-1] != u' ' && split[-1] != u'\'') --split;
      const char16_t* nameEnd = split;
      while (nameEnd > p && (nameEnd[-1] == u' ' || nameEnd[-1] == u'\'')) --nameEnd;
      const char16_t* name = p;
      if (*name == u'\'') ++name;
      const std::u16string_view output(split, static_cast<std::size_t>(recordEnd - split));
      int v = 0;
      const bool toNoData = output == u"NODATA";
      if (!toNoData) {
        char digits[12];
        std::size_t k = 0;
        for (char16_t d : output)
          if (k < sizeof digits) digits[k++] = static_cast<char>(d);
        std::from_chars(digits, digits + k, v);
      }
      out.push_back({std::u16string(name, nameEnd), v, toNoData});
      p = recordEnd + 1;
    }
    benchmark::DoNotOptimize(out.data());
  }
  Records(state);
}

void BM_StringMixFormat(benchmark::State& state) {
  auto value = ka::bench::ParsedValue(CLSID_GPKaStringRemap, StringMixText(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    ka::Bstr text;
    value->GetAsText(text.Out());
    benchmark::DoNotOptimize(text.Get());
  }
  Records(state);
}

#define RECORD_COUNTS ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)

BENCHMARK(BM_NumberMixParse) RECORD_COUNTS;
BENCHMARK(BM_BareFromChars) RECORD_COUNTS;
BENCHMARK(BM_NumberMixFormat) RECORD_COUNTS;
BENCHMARK(BM_BareToChars) RECORD_COUNTS;
BENCHMARK(BM_StringMixParse) RECORD_COUNTS;
BENCHMARK(BM_BareStringSplit) RECORD_COUNTS;
BENCHMARK(BM_StringMixFormat) RECORD_COUNTS;

}  // namespace

BENCHMARK_MAIN();
