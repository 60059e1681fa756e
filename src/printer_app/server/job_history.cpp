#include "printer_app/server/job_history.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "printer_app/core/app_context.h"
#include "printer_app/server/clean_up_clock.h"
#include "printer_app/server/pappl_state.h"

namespace vellumix::printer_app {
namespace {

struct OverLimit {
  pappl_printer_t* printer = nullptr;
  int limit = 0;
  int preserved = 0;
  int completed = 0;
  std::time_t cut_off = 0;  // the jobs completed before it go
};

void collect_time(pappl_job_t* job, void* data) {
  static_cast<std::vector<std::time_t>*>(data)->push_back(papplJobGetTimeCompleted(job));
}

void collect_over_limit(pappl_printer_t* printer, void* data) {
  const int limit = papplPrinterGetMaxCompletedJobs(printer);
  const int completed = papplPrinterGetNumberOfCompletedJobs(printer);
  if (limit <= 0 || completed <= limit) return;
  std::vector<std::time_t> times;
  papplPrinterIterateCompletedJobs(printer, collect_time, &times, 1, completed);
  if (times.size() <= static_cast<std::size_t>(limit)) return;
  std::sort(times.begin(), times.end(), std::greater<>());
  // The newest within the limit stay, and every job of the grace time.
  const std::time_t cut_off = std::min(times[static_cast<std::size_t>(limit) - 1], std::time(nullptr) - kHistoryGraceSeconds);
  if (std::none_of(times.begin(), times.end(), [&](std::time_t t) { return t != 0 && t < cut_off; })) return;
  static_cast<std::vector<OverLimit>*>(data)->push_back(
      {printer, limit, papplPrinterGetMaxPreservedJobs(printer), completed, cut_off});
}

// PAPPL's clean-up, with preserved jobs allowed, walks on past the jobs it
// keeps instead of stopping at the first; with a limit of one it drops
// every job it takes for old, and with the clock moved on it takes for old
// what completed before the cut-off. One printer at a time, the other
// printers over their limits held out of it, as each has its own cut-off.
void drop_old_jobs(pappl_system_t* system) {
  std::vector<OverLimit> printers;
  papplSystemIteratePrinters(system, collect_over_limit, &printers);
  for (const OverLimit& p : printers) {
    for (const OverLimit& other : printers)
      if (other.printer != p.printer) papplPrinterSetMaxCompletedJobs(other.printer, INT_MAX);
    papplPrinterSetMaxPreservedJobs(p.printer, INT_MAX);
    papplPrinterSetMaxCompletedJobs(p.printer, 1);
    {
      const CleanUpCutOff cut_off(p.cut_off);
      papplSystemCleanJobs(system);
    }
    papplPrinterSetMaxPreservedJobs(p.printer, p.preserved);
    for (const OverLimit& other : printers) papplPrinterSetMaxCompletedJobs(other.printer, other.limit);
    papplLogPrinter(p.printer, PAPPL_LOGLEVEL_INFO,
                    "Dropped %d completed jobs from the history (limit %d jobs, and those of the last %d seconds).",
                    p.completed - papplPrinterGetNumberOfCompletedJobs(p.printer), p.limit,
                    static_cast<int>(kHistoryGraceSeconds));
  }
}

bool trim_histories(pappl_system_t* system, void*) {
  drop_old_jobs(system);
  // What PAPPL leaves of ended jobs goes within a second: the documents of
  // jobs that completed while the drop above held them as preserved, and
  // the attributes file that a save wrote for a job still to print, once
  // that job is cancelled or dropped.
  remove_files_of_ended_jobs(system, app_context().paths.spool_dir);
  return true;
}

}  // namespace

void bound_job_history(pappl_system_t* system) {
  papplSystemAddTimerCallback(system, 0, 1, trim_histories, nullptr);
}

}  // namespace vellumix::printer_app
