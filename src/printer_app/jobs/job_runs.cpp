/*
 * Lets one caller do a job's work while other callers for the same job wait for its result. claim
 * enters the run, finish marks it ended and wakes the waiters, and wait hands out the stored
 * result. One mutex guards the shared maps and order, and each successful claim needs a finish, or
 * waiters can leave only through give_up.
 */
#include "printer_app/jobs/job_runs.h"

#include <chrono>

namespace vellumix::printer_app {

bool JobRuns::claim(JobKey id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An entry that exists is left alone, ended or not, so a late start cannot claim a job that is
  // still remembered.
  return runs_.try_emplace(id).second;
}

void JobRuns::finish(JobKey id, bool result) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Run& run = runs_[id];
    // The first result stands; a repeated finish changes nothing.
    if (run.ended) return;
    run.ended = true;
    run.result = result;
    ended_order_.push_back(id);
    // Only ended runs are in this queue, so a run in progress is never dropped. Once the oldest is
    // forgotten, its id can be claimed again.
    while (ended_order_.size() > remembered_) {
      runs_.erase(ended_order_.front());
      ended_order_.pop_front();
    }
  }
  ended_.notify_all();
}

std::optional<bool> JobRuns::wait(JobKey id, const std::function<bool()>& give_up) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    auto it = runs_.find(id);
    if (it != runs_.end() && it->second.ended) return it->second.result;
    // Called with the mutex held, so give_up must not call back into this object.
    if (give_up && give_up()) return std::nullopt;
    // Nothing signals a change in give_up, so the wait wakes at least about every 100 ms to ask
    // again.
    ended_.wait_for(lock, std::chrono::milliseconds(100));
  }
}

bool JobRuns::run_once(JobKey id, const std::function<bool()>& work, const std::function<bool()>& give_up) {
  // Giving up counts as failure, the same as a run that returned false.
  if (!claim(id)) return wait(id, give_up).value_or(false);
  // A run that fails by an exception still ends, or a later start would
  // wait for it for ever.
  struct EndGuard {
    JobRuns& runs;
    JobKey id;
    bool result = false;
    ~EndGuard() { runs.finish(id, result); }
  } guard{*this, id};
  guard.result = work();
  return guard.result;
}

JobRuns& job_runs() {
  static JobRuns runs;
  return runs;
}

}  // namespace vellumix::printer_app
