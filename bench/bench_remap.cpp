// Number remap texts and stream records at 1k, 10k and 100k records, each
// beside the bare work on the same numbers: strtod over the text for
// parsing, snprintf("%.17g") for formatting. Items are records, so the
// items-per-second columns compare directly.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_records.h"
#include "bench/bench_support.h"
#include "framework/host_framework.h"
#include "interfaces/ka_remap.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"
#include "platform/creation.h"
#include "platform/stream.h"

namespace {

using ka::bench::Lib;
using ka::bench::Records;

// A number remap text of n ranges whose bounds need all 17 digits.
const std::string& RemapText(int n) {
  static std::map<int, std::string> made;
  std::string& text = made[n];
  if (text.empty()) {
    char buf[80];
    for (int i = 0; i < n; ++i) {
      double from = i * 0.7 + 0.1;
      std::snprintf(buf, sizeof buf, "%s%.17g %.17g %d", i ? ";" : "", from, from + 0.3, i % 1000);
      text += buf;
    }
  }
  return text;
}

ka::ComPtr<IGPValue> RemapOf(int n) { return ka::bench::ParsedValue(CLSID_GPKaNumberRemap, RemapText(n)); }

// ---- Parsing ---------------------------------------------------------------------------

void BM_RemapParse(benchmark::State& state) {
  ka::bench::ParseRecords(state, CLSID_GPKaNumberRemap, RemapText(static_cast<int>(state.range(0))));
}

// The same numbers read by the C library from the same text.
void BM_BareStrtod(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& text = RemapText(n);
  for (auto _ : state) {
    const char* p = text.c_str();
    double sum = 0;
    long values = 0;
    for (int i = 0; i < n; ++i) {
      char* end = nullptr;
      sum += std::strtod(p, &end);
      sum += std::strtod(end, &end);
      values += std::strtol(end, &end, 10);
      p = *end ? end + 1 : end;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(values);
  }
  Records(state);
}

// ---- Formatting ---------------------------------------------------------------------------

void BM_RemapFormat(benchmark::State& state) {
  auto value = RemapOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ka::Bstr text;
    value->GetAsText(text.Out());
    benchmark::DoNotOptimize(text.Get());
  }
  Records(state);
}

void BM_BareSnprintf(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> numbers;
  for (int i = 0; i < n; ++i) numbers.push_back(i * 0.7 + 0.1);
  for (auto _ : state) {
    std::string out;
    char buf[80];
    for (int i = 0; i < n; ++i) {
      int k = std::snprintf(buf, sizeof buf, "%s%.17g %.17g %d", i ? ";" : "", numbers[i], numbers[i] + 0.3, i % 1000);
      out.append(buf, static_cast<std::size_t>(k));
    }
    benchmark::DoNotOptimize(out.data());
  }
  Records(state);
}

// ---- Stream records ------------------------------------------------------------------------

void BM_RemapStreamSave(benchmark::State& state) {
  auto persist = RemapOf(static_cast<int>(state.range(0))).As<IPersistStream>();
  ka::bench::SaveRecords(state, persist.Get());
}

void BM_RemapStreamLoad(benchmark::State& state) {
  auto persist = RemapOf(static_cast<int>(state.range(0))).As<IPersistStream>();
  ka::bench::LoadRecords(state, persist.Get(), Lib().Need<IPersistStream>(CLSID_GPKaNumberRemap).Get());
}

// The same record written to and read back from a file, against the same
// round trip through a memory stream: file streams buffer, so the file
// costs its bytes, not a system call per field (Commit still flushes the
// file to disk). One record file in a folder of the benchmark's own, under
// $KALMENO_BENCH_DIR or /tmp.
const std::string& RecordFile() {
  static const std::string path = [] {
    const char* base = std::getenv("KALMENO_BENCH_DIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kalmeno-bench-XXXXXX";
    const char* dir = ::mkdtemp(tmpl.data());
    if (!dir) std::exit(1);
    return std::string(dir) + "/remap.bin";
  }();
  return path;
}

void BM_RemapStreamRoundTripFile(benchmark::State& state) {
  auto persist = RemapOf(static_cast<int>(state.range(0))).As<IPersistStream>();
  auto target = Lib().Need<IPersistStream>(CLSID_GPKaNumberRemap);
  for (auto _ : state) {
    ka::ComPtr<IStream> out, in;
    if (ka::CreateFileStream(RecordFile(), ka::FileMode::CreateWrite, out.Put()) != S_OK ||
        persist->Save(out.Get(), 0) != S_OK || out->Commit(0) != S_OK)
      state.SkipWithError("Save failed");
    out.Reset();
    if (ka::CreateFileStream(RecordFile(), ka::FileMode::Read, in.Put()) != S_OK || target->Load(in.Get()) != S_OK)
      state.SkipWithError("Load failed");
  }
  Records(state);
}

void BM_RemapStreamRoundTripMemory(benchmark::State& state) {
  auto persist = RemapOf(static_cast<int>(state.range(0))).As<IPersistStream>();
  auto target = Lib().Need<IPersistStream>(CLSID_GPKaNumberRemap);
  for (auto _ : state) {
    ka::ComPtr<IStream> stream;
    ka::CreateMemoryStream(stream.Put());
    if (persist->Save(stream.Get(), 0) != S_OK) state.SkipWithError("Save failed");
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    if (target->Load(stream.Get()) != S_OK) state.SkipWithError("Load failed");
  }
  Records(state);
}

#define RECORD_COUNTS ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN)

BENCHMARK(BM_RemapParse) RECORD_COUNTS;
BENCHMARK(BM_BareStrtod) RECORD_COUNTS;
BENCHMARK(BM_RemapFormat) RECORD_COUNTS;
BENCHMARK(BM_BareSnprintf) RECORD_COUNTS;
BENCHMARK(BM_RemapStreamSave) RECORD_COUNTS;
BENCHMARK(BM_RemapStreamLoad) RECORD_COUNTS;
BENCHMARK(BM_RemapStreamRoundTripFile)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemapStreamRoundTripMemory)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
