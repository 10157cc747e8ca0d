// The counters of a benchmark over records: records per second, and the
// time of one record ("s/record", shown with an SI prefix), with the record
// count as the complexity argument. Cases take the count as range(0).
#pragma once

#include <benchmark/benchmark.h>

namespace ka::bench {

inline void Records(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
  state.counters["s/record"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

}  // namespace ka::bench
