#include "cli/serve_jobs.h"

#include <exception>
#include <vector>

#include "cli/serve_guard.h"

namespace ka::cli::serve {

Jobs::Jobs(std::size_t mostRunning, std::size_t mostKept) : mostRunning_(mostRunning), mostKept_(mostKept) {}

Jobs::~Jobs() {
  CancelAll();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, job] : jobs_)
      if (job->thread.joinable()) threads.push_back(std::move(job->thread));
  }
  for (std::thread& t : threads) t.join();
}

void Jobs::DropOldest() {
  while (jobs_.size() > mostKept_) {
    auto oldest = jobs_.end();
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
      if (it->second->state != "running" && (oldest == jobs_.end() || it->second->serial < oldest->second->serial))
        oldest = it;
    if (oldest == jobs_.end()) return;
    // A finished job's thread has only its return left.
    if (oldest->second->thread.joinable()) oldest->second->thread.join();
    jobs_.erase(oldest);
  }
}

std::optional<std::string> Jobs::Start(JobWork work) {
  std::lock_guard lock(mutex_);
  if (running_ >= mostRunning_) return std::nullopt;
  // Identifiers are unguessable, like the token, so that one page cannot
  // reach another's job by counting.
  std::string id = NewToken().substr(0, 24);
  auto job = std::make_unique<Job>();
  Job* raw = job.get();
  raw->serial = ++serial_;
  jobs_.emplace(id, std::move(job));
  ++running_;
  raw->thread = std::thread([this, raw, work = std::move(work)] {
    std::string state = "done", error;
    nlohmann::json result;
    try {
      result = work(raw->control);
    } catch (const std::exception& e) {
      // Work that stops because it was told to is cancelled, not failed.
      state = raw->control.cancelled.load() ? "cancelled" : "failed";
      error = e.what();
    }
    // Work that ended before it saw the request is done: its answer
    // stands (a run's outputs were written).
    std::lock_guard inner(mutex_);
    raw->state = state;
    raw->result = std::move(result);
    raw->error = std::move(error);
    if (state == "done") raw->control.progress.store(1);
    if (state == "cancelled") raw->error.clear();
    --running_;
  });
  DropOldest();
  return id;
}

std::optional<nlohmann::json> Jobs::State(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  const Job& job = *it->second;
  nlohmann::json j = {{"id", id}, {"state", job.state}, {"progress", job.control.progress.load()}};
  if (job.state == "done") j["result"] = job.result;
  if (job.state == "failed") j["error"] = job.error;
  return j;
}

bool Jobs::Cancel(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return false;
  it->second->control.cancelled.store(true);
  return true;
}

void Jobs::CancelAll() {
  std::lock_guard lock(mutex_);
  for (auto& [id, job] : jobs_) job->control.cancelled.store(true);
}

}  // namespace ka::cli::serve
