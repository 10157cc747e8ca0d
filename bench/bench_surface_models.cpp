// Costs of the search radius, semivariogram and time configuration forms:
// parsing and rendering their texts and saving and loading their stream
// records, beside the primitives the same work cannot beat: std::from_chars
// and std::to_chars of the text's numbers, and a bare copy of the record's
// bytes into a memory stream and back out of one.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "framework/host_framework.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"
#include "platform/stream.h"

namespace {

// The text and its numbers are kept in step by hand: FromChars parses the text while ToChars
// writes the list, so a change to one needs the same change to the other.
struct Sample {
  const CLSID* clsid;
  const char* text;
  std::vector<double> numbers;  // the numbers in the text, for the baselines
};

const Sample kRadius{&CLSID_GPKaRadius, "VARIABLE 8 75.5", {8, 75.5}};
const Sample kVariogram{&CLSID_GPKaSemiVariogram, "Spherical 12 100 50 0.25", {12, 100, 50, 0.25}};
const Sample kTime{&CLSID_GPKaTimeConfiguration, "WITHINDAY 172 6 18.5", {172, 6, 18.5}};

const ka::bench::Library& Lib() {
  // The comma expression gives the static a value, since WarmUp returns none, and makes the
  // warm-up run on the first call only. The cases that make objects come through here before their
  // timed loops start.
  static const bool warm =
      (ka::bench::Lib().WarmUp({CLSID_GPKaRadius, CLSID_GPKaSemiVariogram, CLSID_GPKaTimeConfiguration}), true);
  (void)warm;
  return ka::bench::Lib();
}

ka::ComPtr<IGPValue> Filled(const Sample& s) { return ka::bench::Filled(Lib(), *s.clsid, s.text); }

void Parse(benchmark::State& state, const Sample& s) { ka::bench::TimeSetAsText(state, Lib(), *s.clsid, s.text); }

// The value is made and filled once; each pass then times GetAsText together with the release of
// the text it returned. A null value is caught inside the loop, so it ends the case with the same
// error as a failed call.
void Format(benchmark::State& state, const Sample& s) {
  auto value = Filled(s);
  for (auto _ : state) {
    ka::Bstr out;
    if (!value || FAILED(value->GetAsText(out.Out()))) {
      state.SkipWithError("no text");
      break;
    }
    benchmark::DoNotOptimize(out.Get());
  }
}

// The numbers of the text read with std::from_chars (the keyword skipped).
void FromChars(benchmark::State& state, const Sample& s) {
  const std::string text = s.text;
  for (auto _ : state) {
    const char* p = text.data() + text.find(' ') + 1;
    const char* end = text.data() + text.size();
    double sum = 0;
    while (p < end) {
      double v = 0;
      auto r = std::from_chars(p, end, v);
      sum += v;
      // Steps over the blank after the number. In "VARIABLE 8 75.5", 15 characters long, p starts
      // at 9, moves to 11 after the 8, and to 16 after 75.5. That is past end, so the loop has to
      // test p < end and not p != end. The sum is 83.5.
      p = r.ptr + 1;
    }
    benchmark::DoNotOptimize(sum);
  }
}

// The numbers written with std::to_chars into one text.
void ToChars(benchmark::State& state, const Sample& s) {
  for (auto _ : state) {
    // Has to hold every number with a blank after it, as the blank is written without a bounds
    // check. The shortest form of a double takes at most 24 characters, so the four numbers of the
    // semivariogram need no more than 100.
    char buffer[128];
    char* p = buffer;
    for (double v : s.numbers) {
      p = std::to_chars(p, buffer + sizeof buffer, v).ptr;
      *p++ = ' ';
    }
    benchmark::DoNotOptimize(buffer);
    // Together with DoNotOptimize on the buffer, this makes the compiler treat the written
    // characters as used, so the writes stay in the loop.
    benchmark::ClobberMemory();
  }
}

// Saves a filled value once and hands back the bytes, which the load case and both copy cases use
// as input. Results are not checked here: without a persist interface nothing is written to the
// stream.
std::vector<std::uint8_t> Record(const Sample& s) {
  auto persist = Filled(s).As<IPersistStream>();
  ka::ComPtr<IStream> stream;
  ka::CreateMemoryStream(stream.Put());
  if (persist) persist->Save(stream.Get(), FALSE);
  std::vector<std::uint8_t> bytes;
  ka::StreamContent(stream.Get(), &bytes);
  return bytes;
}

void Save(benchmark::State& state, const Sample& s) {
  auto persist = Filled(s).As<IPersistStream>();
  if (!persist) {
    state.SkipWithError("no value");
    return;
  }
  // Each pass writes to a new stream, so records do not pile up and the stream's creation is part
  // of the time, as it is in CopyRecordIn. FALSE asks the object to keep its dirty flag, so one
  // pass does not mark it saved for the next.
  for (auto _ : state) {
    ka::ComPtr<IStream> stream;
    ka::CreateMemoryStream(stream.Put());
    if (FAILED(persist->Save(stream.Get(), FALSE))) {
      state.SkipWithError("Save failed");
      break;
    }
  }
}

void Load(benchmark::State& state, const Sample& s) {
  const std::vector<std::uint8_t> bytes = Record(s);
  // One object takes every load, so from the second pass on the record is read over a value
  // already loaded, and creating the object is not timed.
  auto target = Lib().Create<IPersistStream>(*s.clsid);
  if (!target) {
    state.SkipWithError("no value");
    return;
  }
  for (auto _ : state) {
    ka::ComPtr<IStream> stream;
    // A stream is used up by reading, so each pass opens a new one over the same bytes.
    ka::CreateMemoryStream(bytes.data(), bytes.size(), stream.Put());
    if (FAILED(target->Load(stream.Get()))) {
      state.SkipWithError("Load failed");
      break;
    }
  }
}

// The record's bytes written into a new memory stream, and read back out of
// one: the floor under Save and Load.
void CopyRecordIn(benchmark::State& state, const Sample& s) {
  const std::vector<std::uint8_t> bytes = Record(s);
  for (auto _ : state) {
    ka::ComPtr<IStream> stream;
    ka::CreateMemoryStream(stream.Put());
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  }
}

void CopyRecordOut(benchmark::State& state, const Sample& s) {
  const std::vector<std::uint8_t> bytes = Record(s);
  // Sized once outside the loop, so the passes time the stream and the copy but not this
  // allocation.
  std::vector<std::uint8_t> out(bytes.size());
  for (auto _ : state) {
    ka::ComPtr<IStream> stream;
    ka::CreateMemoryStream(bytes.data(), bytes.size(), stream.Put());
    stream->Read(out.data(), static_cast<ULONG>(out.size()), nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}

// Defines and registers eight cases for one sample, each library case followed by its floor so
// that the two stand side by side in the report. The name is pasted into the function names:
// Radius gives BM_ParseRadius and BM_ParseRadius_FromChars, then the pairs for Format, Save and
// Load.
#define KA_SURFACE_BENCH(name, sample)                                              \
  void BM_Parse##name(benchmark::State& s) { Parse(s, sample); }                    \
  BENCHMARK(BM_Parse##name);                                                        \
  void BM_Parse##name##_FromChars(benchmark::State& s) { FromChars(s, sample); }    \
  BENCHMARK(BM_Parse##name##_FromChars);                                            \
  void BM_Format##name(benchmark::State& s) { Format(s, sample); }                  \
  BENCHMARK(BM_Format##name);                                                       \
  void BM_Format##name##_ToChars(benchmark::State& s) { ToChars(s, sample); }       \
  BENCHMARK(BM_Format##name##_ToChars);                                             \
  void BM_Save##name(benchmark::State& s) { Save(s, sample); }                      \
  BENCHMARK(BM_Save##name);                                                         \
  void BM_Save##name##_CopyBytes(benchmark::State& s) { CopyRecordIn(s, sample); }  \
  BENCHMARK(BM_Save##name##_CopyBytes);                                             \
  void BM_Load##name(benchmark::State& s) { Load(s, sample); }                      \
  BENCHMARK(BM_Load##name);                                                         \
  void BM_Load##name##_CopyBytes(benchmark::State& s) { CopyRecordOut(s, sample); } \
  BENCHMARK(BM_Load##name##_CopyBytes);

KA_SURFACE_BENCH(Radius, kRadius)
KA_SURFACE_BENCH(SemiVariogram, kVariogram)
KA_SURFACE_BENCH(TimeConfiguration, kTime)

#undef KA_SURFACE_BENCH

}  // namespace

BENCHMARK_MAIN();
