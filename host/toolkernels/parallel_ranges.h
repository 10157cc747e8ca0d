// Splits [0, count) into contiguous ranges, one per thread, and runs the
// work on each; the first exception of any range is rethrown once all have
// ended. With one thread (or little work) the work runs on the caller.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ka::toolkernels {

template <class Work>  // Work(std::size_t begin, std::size_t end, unsigned slot)
void ParallelRanges(std::size_t count, unsigned threads, Work&& work) {
  const std::size_t n = std::max<std::size_t>(1, std::min<std::size_t>(threads == 0 ? 1 : threads, count));
  if (n <= 1) {
    if (count > 0) work(std::size_t{0}, count, 0u);
    return;
  }
  std::exception_ptr failure;
  std::mutex failureLock;
  std::vector<std::thread> pool;
  pool.reserve(n);
  auto run = [&](std::size_t begin, std::size_t end, std::size_t t) {
    try {
      work(begin, end, static_cast<unsigned>(t));
    } catch (...) {
      std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  for (std::size_t t = 0; t < n; ++t) {
    const std::size_t begin = count * t / n, end = count * (t + 1) / n;
    try {
      pool.emplace_back(run, begin, end, t);
    } catch (const std::system_error&) {
      // No thread to be had: the caller does this range itself, rather
      // than leave the threads already started unjoined.
      run(begin, end, t);
    }
  }
  for (auto& th : pool) th.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ka::toolkernels
