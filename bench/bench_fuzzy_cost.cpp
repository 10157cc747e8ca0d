// Costs of the fuzzy function's and the cost factors' forms: parsing and
// rendering their texts, saving and loading their stream records, and the
// host reading a factor table file; each beside the plainest work of the
// same kind (std::from_chars and std::to_chars over the same numbers, the
// record's bytes copied through a memory stream, the table's numbers read
// with std::from_chars), so that the figures read as ratios.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_records.h"
#include "bench/bench_support.h"
#include "framework/cost_factor_services.h"
#include "framework/host_framework.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"
#include "platform/creation.h"
#include "platform/stream.h"

namespace {

const ka::bench::Library& Lib() {
  // The comma expression makes WarmUp part of the static's initialiser, so it runs on the first
  // call only and later calls go straight to the library. The cases call Lib() before their timed
  // loop, which keeps the one-time set-up out of the figures.
  static const bool warm =
      (ka::bench::Lib().WarmUp({CLSID_GPKaFuzzyFunction, CLSID_GPKaHorizontalFactor, CLSID_GPKaVerticalFactor}), true);
  (void)warm;
  return ka::bench::Lib();
}

ka::ComPtr<IGPValue> Filled(REFCLSID clsid, const std::string& text) { return ka::bench::Filled(Lib(), clsid, text); }

void Parse(benchmark::State& state, const CLSID& clsid, const std::string& text) {
  ka::bench::TimeSetAsText(state, Lib(), clsid, text);
}

void Format(benchmark::State& state, const CLSID& clsid, const std::string& text) {
  auto value = Filled(clsid, text);
  for (auto _ : state) {
    ka::Bstr out;
    // The null test sits in the loop so that a failed creation and a failed GetAsText end the case
    // through the same skip.
    if (!value || FAILED(value->GetAsText(out.Out()))) {
      state.SkipWithError("no text");
      break;
    }
    benchmark::DoNotOptimize(out.Get());
  }
}

// The numbers of a text read with std::from_chars after its keyword.
void FromChars(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    std::string_view rest(text);
    // For "Gaussian 10 0.5" the space is at 8, so nine characters go and "10 0.5" is left. Without
    // a space, npos + 1 wraps to 0, the whole text stays and the first from_chars ends the loop at
    // the keyword.
    rest.remove_prefix(rest.find(' ') + 1);
    double sum = 0;
    while (!rest.empty()) {
      double d = 0;
      auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), d);
      if (ec != std::errc()) break;
      sum += d;
      rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
      // std::from_chars does not skip leading blanks, so the one separator must go before the next
      // number. Two blanks in a row would end the loop early with a partial sum.
      if (!rest.empty()) rest.remove_prefix(1);
    }
    benchmark::DoNotOptimize(sum);
  }
}

// The same numbers written with std::to_chars after the keyword.
void ToChars(benchmark::State& state, std::string keyword, std::vector<double> numbers) {
  for (auto _ : state) {
    char buffer[256];
    // Here at is the length written so far, and no terminator is added: "GAUSSIAN" makes it 8, "
    // 10" 11 and " 0.5" 15. The 256 bytes must hold the keyword and all numbers, since copy and
    // the blank are written without a bounds check.
    std::size_t at = keyword.copy(buffer, keyword.size());
    for (double d : numbers) {
      buffer[at++] = ' ';
      at = static_cast<std::size_t>(std::to_chars(buffer + at, buffer + sizeof buffer, d).ptr - buffer);
    }
    benchmark::DoNotOptimize(buffer);
    benchmark::DoNotOptimize(at);
  }
}

void Stream(benchmark::State& state, const CLSID& clsid, const std::string& text, bool save) {
  auto persist = Filled(clsid, text).As<IPersistStream>();
  if (!persist) {
    state.SkipWithError("no value");
    return;
  }
  // The filled object and a second, newly made one of the same class go to StreamOnce, with save
  // choosing the direction. The temporary holding the second object lives until the call returns,
  // so its raw pointer stays valid throughout.
  ka::bench::StreamOnce(state, persist.Get(), Lib().Create<IPersistStream>(clsid).Get(), save);
}

// The record's bytes written into a new memory stream in one call: the
// floor under any Save of the same record.
void CopyRecord(benchmark::State& state, const CLSID& clsid, const std::string& text) {
  auto persist = Filled(clsid, text).As<IPersistStream>();
  if (!persist) {
    state.SkipWithError("no value");
    return;
  }
  // The record is taken once, before timing, so the loop pays only for making the stream, the
  // single Write and the release.
  const std::vector<std::uint8_t> bytes = ka::bench::RecordBytes(persist.Get());
  for (auto _ : state) {
    ka::ComPtr<IStream> s;
    ka::CreateMemoryStream(s.Put());
    ULONG written = 0;
    s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

const std::string kFuzzy = "Gaussian 10 0.5";
const std::string kHorizontal = "LINEAR 0.5 120 0.02";
const std::string kVertical = "COS_SEC -80 80 2 3";

// The second argument becomes the case's name, as in Parse/fuzzy and FromChars/fuzzy; equal
// suffixes mark the figures to set against each other.
BENCHMARK_CAPTURE(Parse, fuzzy, CLSID_GPKaFuzzyFunction, kFuzzy);
BENCHMARK_CAPTURE(Parse, horizontal, CLSID_GPKaHorizontalFactor, kHorizontal);
BENCHMARK_CAPTURE(Parse, vertical, CLSID_GPKaVerticalFactor, kVertical);
BENCHMARK_CAPTURE(FromChars, fuzzy, kFuzzy);
BENCHMARK_CAPTURE(FromChars, horizontal, kHorizontal);
BENCHMARK_CAPTURE(FromChars, vertical, kVertical);
BENCHMARK_CAPTURE(Format, fuzzy, CLSID_GPKaFuzzyFunction, kFuzzy);
BENCHMARK_CAPTURE(Format, horizontal, CLSID_GPKaHorizontalFactor, kHorizontal);
BENCHMARK_CAPTURE(Format, vertical, CLSID_GPKaVerticalFactor, kVertical);
// These keywords and numbers repeat kFuzzy, kHorizontal and kVertical by hand. A change to one of
// those texts must be made here as well, or Format and ToChars no longer write the same numbers.
BENCHMARK_CAPTURE(ToChars, fuzzy, std::string("GAUSSIAN"), std::vector<double>{10, 0.5});
BENCHMARK_CAPTURE(ToChars, horizontal, std::string("LINEAR"), std::vector<double>{0.5, 120, 0.02});
BENCHMARK_CAPTURE(ToChars, vertical, std::string("COS_SEC"), std::vector<double>{-80, 80, 2, 3});
BENCHMARK_CAPTURE(Stream, save_fuzzy, CLSID_GPKaFuzzyFunction, kFuzzy, true);
BENCHMARK_CAPTURE(Stream, load_fuzzy, CLSID_GPKaFuzzyFunction, kFuzzy, false);
BENCHMARK_CAPTURE(Stream, save_horizontal, CLSID_GPKaHorizontalFactor, kHorizontal, true);
BENCHMARK_CAPTURE(Stream, load_horizontal, CLSID_GPKaHorizontalFactor, kHorizontal, false);
BENCHMARK_CAPTURE(Stream, save_vertical, CLSID_GPKaVerticalFactor, kVertical, true);
BENCHMARK_CAPTURE(Stream, load_vertical, CLSID_GPKaVerticalFactor, kVertical, false);
BENCHMARK_CAPTURE(CopyRecord, fuzzy, CLSID_GPKaFuzzyFunction, kFuzzy);
BENCHMARK_CAPTURE(CopyRecord, horizontal, CLSID_GPKaHorizontalFactor, kHorizontal);
BENCHMARK_CAPTURE(CopyRecord, vertical, CLSID_GPKaVerticalFactor, kVertical);

// A factor table file of n rows: the host object reading it (open, size
// checks, parse, sort), and the bare from_chars reading of the same text.
std::string TableText(int rows) {
  std::string t = "# angle factor\n";
  for (int i = 0; i < rows; ++i)
    t += std::to_string(-90.0 + 180.0 * i / rows) + "," + std::to_string(1 + i % 17 * 0.25) + "\n";
  return t;
}

void BM_ReadFactorTable(benchmark::State& state) {
  const std::string content = TableText(static_cast<int>(state.range(0)));
  char name[] = "/tmp/kalmeno-bench-table-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  ::close(fd);
  std::ofstream(name, std::ios::binary) << content;
  Lib();
  ka::ComPtr<IRasterVerticalFactor> host;
  if (FAILED(ka::CreateAndRun(CLSID_RasterVerticalFactor, &host))) std::abort();  // nothing to measure without it
  ka::Bstr path = ka::Bstr::FromUtf8(name);
  for (auto _ : state) {
    if (!host || FAILED(host->SetTable(path.Get()))) {
      state.SkipWithError("the table file was refused");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(content.size()));
  std::remove(name);
}
BENCHMARK(BM_ReadFactorTable)->Arg(100)->Arg(10000);

void BM_FromCharsTable(benchmark::State& state) {
  const std::string content = TableText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The vector is new in each iteration, so its growth to two numbers per row is part of the
    // figure.
    std::vector<double> numbers;
    // Starts after the first newline, past the "# angle factor" line, which from_chars could not
    // read.
    const char* p = content.data() + content.find('\n') + 1;
    const char* end = content.data() + content.size();
    while (p < end) {
      double d = 0;
      auto r = std::from_chars(p, end, d);
      numbers.push_back(d);
      // Steps over the comma or newline behind the number; after the last row p equals end. The
      // error code is not looked at, so this loop depends on TableText writing nothing but numbers
      // with single separators.
      p = r.ptr + 1;
    }
    benchmark::DoNotOptimize(numbers.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(content.size()));
}
BENCHMARK(BM_FromCharsTable)->Arg(100)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
