#include "printer_app/server/job_history.h"

#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "printer_app/core/app_context.h"
#include "printer_app/server/pappl_state.h"

namespace vellumix::printer_app {
namespace {

// PAPPL keeps a job this long after it completed whatever the limit.
constexpr std::time_t kKeptSeconds = 60;

struct OverLimit {
  pappl_printer_t* printer = nullptr;
  int limit = 0;
  int preserved = 0;
  int completed = 0;
};

struct Ages {
  std::time_t before = 0;
  int old = 0;
};

void count_old(pappl_job_t* job, void* data) {
  auto* ages = static_cast<Ages*>(data);
  const std::time_t completed = papplJobGetTimeCompleted(job);
  if (completed != 0 && completed < ages->before) ++ages->old;
}

void collect_over_limit(pappl_printer_t* printer, void* data) {
  const int limit = papplPrinterGetMaxCompletedJobs(printer);
  const int completed = papplPrinterGetNumberOfCompletedJobs(printer);
  if (limit <= 0 || completed <= limit) return;
  Ages ages{std::time(nullptr) - kKeptSeconds, 0};
  papplPrinterIterateCompletedJobs(printer, count_old, &ages, 1, completed);
  if (ages.old == 0) return;  // all from the last minute: nothing may go yet
  static_cast<std::vector<OverLimit>*>(data)->push_back(
      {printer, limit, papplPrinterGetMaxPreservedJobs(printer), completed});
}

// With preserved jobs allowed PAPPL's walk goes on past the last minute's
// jobs instead of stopping at the first; with a limit of one it drops every
// older job it meets.
void drop_old_jobs(pappl_system_t* system) {
  std::vector<OverLimit> printers;
  papplSystemIteratePrinters(system, collect_over_limit, &printers);
  if (printers.empty()) return;
  for (const OverLimit& p : printers) {
    papplPrinterSetMaxPreservedJobs(p.printer, INT_MAX);
    papplPrinterSetMaxCompletedJobs(p.printer, 1);
  }
  papplSystemCleanJobs(system);
  for (const OverLimit& p : printers) {
    papplPrinterSetMaxCompletedJobs(p.printer, p.limit);
    papplPrinterSetMaxPreservedJobs(p.printer, p.preserved);
    papplLogPrinter(p.printer, PAPPL_LOGLEVEL_INFO,
                    "Dropped %d completed jobs older than a minute from the history (limit %d jobs).",
                    p.completed - papplPrinterGetNumberOfCompletedJobs(p.printer), p.limit);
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
