// The counters of a benchmark over records: records per second, and the
// time of one record ("s/record", shown with an SI prefix), with the record
// count as the complexity argument. Cases take the count as range(0).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "framework/host_framework.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/stream.h"

namespace ka::bench {

inline void Records(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
  state.counters["s/record"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A new value of the class set from a text; the program stops when the
// library refuses the text, since nothing it would time then is the case.
inline ComPtr<IGPValue> ParsedValue(REFCLSID clsid, const std::string& text) {
  auto value = Lib().Need<IGPValue>(clsid);
  ComPtr<IGPMessage> message;
  value->SetAsText(Bstr::FromUtf8(text).Get(), message.Put());
  LONG code = -1;
  if (message) message->get_ErrorCode(&code);
  if (code != 0) std::exit(1);
  return value;
}

// The text read by one value of the class again and again, timed per record.
inline void ParseRecords(benchmark::State& state, REFCLSID clsid, const std::string& text) {
  Bstr b = Bstr::FromUtf8(text);
  auto value = Lib().Need<IGPValue>(clsid);
  for (auto _ : state) {
    ComPtr<IGPMessage> message;
    value->SetAsText(b.Get(), message.Put());
    benchmark::DoNotOptimize(message.Get());
  }
  Records(state);
}

// The record a value saves.
inline std::vector<std::uint8_t> RecordBytes(IPersistStream* value) {
  ComPtr<IStream> saved;
  CreateMemoryStream(saved.Put());
  value->Save(saved.Get(), FALSE);
  std::vector<std::uint8_t> bytes;
  StreamContent(saved.Get(), &bytes);
  return bytes;
}

// One value's stream save (or the load of its record into `target`), timed
// per call with the record's bytes as the bytes processed.
inline void StreamOnce(benchmark::State& state, IPersistStream* value, IPersistStream* target, bool save) {
  const std::vector<std::uint8_t> bytes = RecordBytes(value);
  for (auto _ : state) {
    ComPtr<IStream> s;
    if (save) {
      CreateMemoryStream(s.Put());
      if (FAILED(value->Save(s.Get(), FALSE))) {
        state.SkipWithError("Save failed");
        break;
      }
    } else {
      CreateMemoryStream(bytes.data(), bytes.size(), s.Put());
      if (FAILED(target->Load(s.Get()))) {
        state.SkipWithError("Load failed");
        break;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

// The stream save of a value into a new memory stream, timed per record.
inline void SaveRecords(benchmark::State& state, IPersistStream* value) {
  for (auto _ : state) {
    ComPtr<IStream> stream;
    CreateMemoryStream(stream.Put());
    if (value->Save(stream.Get(), FALSE) != S_OK) state.SkipWithError("Save failed");
    benchmark::DoNotOptimize(stream.Get());
  }
  Records(state);
}

// The stream load of the record `value` saves, into `target`, timed per
// record.
inline void LoadRecords(benchmark::State& state, IPersistStream* value, IPersistStream* target) {
  const std::vector<std::uint8_t> bytes = RecordBytes(value);
  for (auto _ : state) {
    ComPtr<IStream> stream;
    CreateMemoryStream(bytes.data(), bytes.size(), stream.Put());
    if (target->Load(stream.Get()) != S_OK) state.SkipWithError("Load failed");
  }
  Records(state);
}

}  // namespace ka::bench
