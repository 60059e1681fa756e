#pragma once

// PAPPL 1.3.1 can start one job in two threads: its check for a pending job
// runs before the thread it starts marks the job as processing, so two
// checks in a row start the same job. Whatever a start returns, PAPPL takes
// as the job's end, so a later start must neither run the job again nor end
// early: it waits for the run that is under way and returns its result.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace vellumix::printer_app {

// PAPPL numbers each printer's jobs from 1: a job is its printer's id and
// its number together.
struct JobKey {
  int printer = 0;
  int job = 0;
  auto operator<=>(const JobKey&) const = default;
};

class JobRuns {
 public:
  // How many ended runs are remembered, for a start that comes late.
  explicit JobRuns(std::size_t remembered = 4096) : remembered_(remembered) {}

  // True for the first start of job id (the caller runs it and calls
  // finish); false when a run of id began already.
  bool claim(JobKey id);
  void finish(JobKey id, bool result);

  // The result of id's run once it ended. A run that has not begun yet is
  // waited for too; give_up (asked every 100 ms) ends the wait without a
  // result.
  std::optional<bool> wait(JobKey id, const std::function<bool()>& give_up);

  // work runs for the first start of id only; every start returns its
  // result. A later start gives up as give_up says and then returns false.
  bool run_once(JobKey id, const std::function<bool()>& work, const std::function<bool()>& give_up);

 private:
  struct Run {
    bool ended = false;
    bool result = false;
  };
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<JobKey, Run> runs_;
  std::deque<JobKey> ended_order_;
  std::size_t remembered_;
};

// The application's one registry.
JobRuns& job_runs();

}  // namespace vellumix::printer_app
