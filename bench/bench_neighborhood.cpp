// Costs of the neighborhood's forms: parsing and rendering its text (a
// rectangle, and weight kernels of growing size), saving and loading its
// stream record, and the host object reading a kernel file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_records.h"
#include "bench/bench_support.h"
#include "framework/gp_stream.h"
#include "framework/host_framework.h"
#include "framework/host_surface_clsids.h"
#include "framework/neighborhood_services.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"
#include "platform/creation.h"
#include "platform/stream.h"

namespace {

// The library with the host's one-time set-up (message catalogue) already
// paid: that is not what the cases measure.
const ka::bench::Library& Lib() {
  // The comma operator runs the warm-up and then yields true, so initializing this function-local
  // static runs it once, on the first call. Later calls only hand back the shared library.
  static const bool warm = (ka::bench::Lib().WarmUp({CLSID_GPKaNeighborhood}), true);
  (void)warm;
  return ka::bench::Lib();
}

// A WEIGHT text of an n by n kernel.
std::string KernelText(int n) {
  // The cells run row by row, with ";" before each row after the first and a blank before every
  // other cell. For n = 2 the text is "WEIGHT 2 2 0.5 1.5;2.5 3.5". Values cycle from 0.5 to 6.5,
  // so each cell costs four characters with its separator.
  std::string t = "WEIGHT " + std::to_string(n) + " " + std::to_string(n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) t += (c == 0 && r > 0 ? ";" : " ") + std::to_string((r * n + c) % 7) + ".5";
  return t;
}

ka::ComPtr<IGPValue> Filled(const std::string& text) { return ka::bench::Filled(Lib(), CLSID_GPKaNeighborhood, text); }

void Parse(benchmark::State& state, const std::string& text) {
  ka::bench::TimeSetAsText(state, Lib(), CLSID_GPKaNeighborhood, text, "no neighborhood");
  // Counts the bytes of the narrow text, as BM_KernelFromChars does, so the bytes-per-second
  // columns of the two compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void Format(benchmark::State& state, const std::string& text) {
  auto value = Filled(text);
  for (auto _ : state) {
    // A new string each pass, so releasing the previous text is part of the measured time.
    ka::Bstr out;
    if (!value || FAILED(value->GetAsText(out.Out()))) {
      state.SkipWithError("no text");
      break;
    }
    benchmark::DoNotOptimize(out.Get());
  }
}

void BM_ParseRectangle(benchmark::State& state) { Parse(state, "Rectangle 5 5 CELL"); }
BENCHMARK(BM_ParseRectangle);

void BM_ParseWedge(benchmark::State& state) { Parse(state, "WEDGE 5.5 350 10 MAP"); }
BENCHMARK(BM_ParseWedge);

void BM_ParseWeightKernel(benchmark::State& state) { Parse(state, KernelText(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_ParseWeightKernel)->Arg(3)->Arg(15)->Arg(63)->Arg(255);

// The reference for a kernel text: the same numbers read with
// std::from_chars, in one pass over the same text.
void BM_KernelFromChars(benchmark::State& state) {
  const std::string text = KernelText(static_cast<int>(state.range(0)));
  std::vector<double> cells;
  for (auto _ : state) {
    // clear() keeps the capacity, so only the first pass pays for growing the vector.
    cells.clear();
    const char* p = text.data() + 7;  // after "WEIGHT "
    const char* end = text.data() + text.size();
    while (p < end) {
      while (p < end && (*p == ' ' || *p == ';')) ++p;
      double d = 0;
      // from_chars does not skip leading blanks, hence the separator loop above. The two
      // dimensions are read as numbers too, so an n by n kernel leaves n * n + 2 values in the
      // vector.
      auto r = std::from_chars(p, end, d);
      // On text that is not a number from_chars returns the pointer it was given, so without this
      // exit the loop would never advance.
      if (r.ec != std::errc()) break;
      cells.push_back(d);
      p = r.ptr;
    }
    benchmark::DoNotOptimize(cells.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_KernelFromChars)->Arg(3)->Arg(15)->Arg(63)->Arg(255);

void BM_FormatRectangle(benchmark::State& state) { Format(state, "RECTANGLE 5 5 CELL"); }
BENCHMARK(BM_FormatRectangle);

void BM_FormatWeightKernel(benchmark::State& state) { Format(state, KernelText(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_FormatWeightKernel)->Arg(3)->Arg(15)->Arg(63)->Arg(255);

// The reference for a kernel's text: the same cells written with
// std::to_chars, rows parted by ";".
void BM_KernelToChars(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> cells;
  // Cell i is row * n + column, so these are the values KernelText writes, and the loop below
  // produces the same text.
  for (int i = 0; i < n * n; ++i) cells.push_back(i % 7 + 0.5);
  for (auto _ : state) {
    std::string out = "WEIGHT " + std::to_string(n) + " " + std::to_string(n);
    char buf[32];
    for (int i = 0; i < n * n; ++i) {
      // A new row starts where i is a multiple of n. Cell 0 is excluded because a blank parts it
      // from the dimensions.
      out += i % n == 0 && i > 0 ? ';' : ' ';
      auto r = std::to_chars(buf, buf + sizeof buf, cells[static_cast<std::size_t>(i)]);
      out.append(buf, r.ptr);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_KernelToChars)->Arg(3)->Arg(15)->Arg(63)->Arg(255);

// Times one direction per run, chosen by save. For a load, the filled value only supplies the
// record, and a second object of the class reads it again and again.
void StreamRoundTrip(benchmark::State& state, const std::string& text, bool save) {
  auto value = Filled(text);
  auto persist = value.As<IPersistStream>();
  if (!persist) {
    state.SkipWithError("no neighborhood");
    return;
  }
  // The temporary that owns the target lives until the end of this full expression, so the raw
  // pointer stays valid for the whole timed loop.
  ka::bench::StreamOnce(state, persist.Get(), Lib().Create<IPersistStream>(CLSID_GPKaNeighborhood).Get(), save);
}

void BM_SaveRectangle(benchmark::State& state) { StreamRoundTrip(state, "RECTANGLE 5 5 CELL", true); }
BENCHMARK(BM_SaveRectangle);
void BM_LoadRectangle(benchmark::State& state) { StreamRoundTrip(state, "RECTANGLE 5 5 CELL", false); }
BENCHMARK(BM_LoadRectangle);
void BM_SaveWeightKernel(benchmark::State& state) {
  StreamRoundTrip(state, KernelText(static_cast<int>(state.range(0))), true);
}
BENCHMARK(BM_SaveWeightKernel)->Arg(15)->Arg(63);
void BM_LoadWeightKernel(benchmark::State& state) {
  StreamRoundTrip(state, KernelText(static_cast<int>(state.range(0))), false);
}
BENCHMARK(BM_LoadWeightKernel)->Arg(15)->Arg(63);

// The host object reading an n by n kernel file.
void BM_ReadKernelFile(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // A writable array, since mkstemp replaces the X characters in place. The descriptor is closed
  // at once because only the unique name is needed.
  char name[] = "/tmp/kalmeno-bench-kernel-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  ::close(fd);
  std::string content = std::to_string(n) + " " + std::to_string(n) + "\n";
  for (int r = 0; r < n; ++r) {
    // Each cell is (r + c) % 5 plus a quarter, so for n = 3 the first row reads "0.25 1.25 2.25".
    for (int c = 0; c < n; ++c) content += (c ? " " : "") + std::to_string((r + c) % 5) + ".25";
    content += "\n";
  }
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the host opens it.
  std::ofstream(name, std::ios::binary) << content;
  // Called for its effect alone, so that the warm-up is paid before the timed loop.
  Lib();
  ka::ComPtr<IRasterNeighborhood> host;
  if (FAILED(ka::CreateAndRun(CLSID_RasterNeighborhood, &host))) std::abort();  // nothing to measure without it
  // Converted once, outside the loop, so the passes time the host's call and not the path
  // conversion.
  ka::Bstr path = ka::Bstr::FromUtf8(name);
  for (auto _ : state) {
    if (!host || FAILED(host->SetWeightFile(path.Get()))) {
      state.SkipWithError("the kernel file was refused");
      // Leaves the loop rather than the function, so the temporary file is still removed below.
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(content.size()));
  std::remove(name);
}
BENCHMARK(BM_ReadKernelFile)->Arg(15)->Arg(255);

}  // namespace

BENCHMARK_MAIN();
