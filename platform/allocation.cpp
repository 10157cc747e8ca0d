// The allocation-failure switch of tests (see platform/com.h).
#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/com.h"

namespace {

// Target 0 means off. The counter only moves while a target is set, so the
// switch costs one relaxed load on every allocation otherwise.
std::atomic<long>& g_target = ka::detail::g_allocationTarget;
std::atomic<long> g_counted{0};
thread_local long t_failures = 0;

long TargetFromEnvironment() {
  const char* v = std::getenv("KALMENO_FAIL_ALLOC");
  if (!v || !*v) return 0;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  return (end && *end == '\0' && n > 0) ? n : 0;
}

// Read once, at the first counted allocation of the process.
void ReadEnvironmentOnce() {
  static const bool done = [] {
    long n = TargetFromEnvironment();
    if (n > 0) {
      g_counted.store(0, std::memory_order_relaxed);
      g_target.store(n, std::memory_order_relaxed);
    }
    ka::detail::g_allocationEnvironmentRead.store(true, std::memory_order_release);
    return true;
  }();
  (void)done;
}

}  // namespace

namespace ka {

namespace detail {
std::atomic<long> g_allocationTarget{0};
std::atomic<bool> g_allocationEnvironmentRead{false};
}  // namespace detail

void SetAllocationFailure(long nth) {
  ReadEnvironmentOnce();
  g_target.store(0, std::memory_order_relaxed);
  g_counted.store(0, std::memory_order_relaxed);
  if (nth > 0) g_target.store(nth, std::memory_order_relaxed);
}

long AllocationsCounted() { return g_counted.load(std::memory_order_relaxed); }

long AllocationFailuresOnThread() { return t_failures; }

void NoteAllocationFailure() { ++t_failures; }

bool detail::AllocationRefusedCounted() {
  ReadEnvironmentOnce();
  long target = g_target.load(std::memory_order_relaxed);
  if (target == 0) return false;
  if (g_counted.fetch_add(1, std::memory_order_relaxed) + 1 != target) return false;
  ++t_failures;
  // Where the refused allocation was asked for, for whoever hunts the path
  // that mishandles it.
  const char* trace = std::getenv("KALMENO_TRACE_ALLOC");
  if (trace && *trace && *trace != '0') {
    void* frames[32];
    int n = ::backtrace(frames, 32);
    ::backtrace_symbols_fd(frames, n, 2);
  }
  return true;
}

}  // namespace ka
