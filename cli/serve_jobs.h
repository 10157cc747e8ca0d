// Long work of `kalmeno serve` (value counts of a large raster): each job
// runs on a thread of its own, reports the fraction done and stops when
// cancelled. A few run at once; finished jobs are kept for a while so that
// a page can fetch their answer, the oldest dropped first.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace ka::cli::serve {

// What a job's work is handed: the flag it polls, the fraction it sets.
struct JobControl {
  std::atomic<bool> cancelled{false};
  std::atomic<double> progress{0};
};

// The work: answers the job's result, or throws (std::exception) to fail it.
using JobWork = std::function<nlohmann::json(JobControl& control)>;

class Jobs {
 public:
  Jobs(std::size_t mostRunning, std::size_t mostKept);
  ~Jobs();  // cancels what runs and waits for it
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  // The new job's identifier; nothing when `mostRunning` jobs run already.
  std::optional<std::string> Start(JobWork work);

  // {id, state: "running" | "done" | "failed" | "cancelled", progress,
  // result (done), error (failed)}; nothing for an unknown job.
  std::optional<nlohmann::json> State(const std::string& id) const;

  // Asks a running job to stop; false for an unknown job. Work that then
  // stops (throws) ends "cancelled"; work that ended first stays "done".
  bool Cancel(const std::string& id);
  void CancelAll();

 private:
  struct Job {
    JobControl control;
    std::string state = "running";
    nlohmann::json result;
    std::string error;
    std::thread thread;
    std::uint64_t serial = 0;
  };
  void DropOldest();  // with mutex_ held

  const std::size_t mostRunning_, mostKept_;
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Job>> jobs_;
  std::uint64_t serial_ = 0;
  std::size_t running_ = 0;
};

}  // namespace ka::cli::serve
