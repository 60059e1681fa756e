#include "printer_app/server/job_history.h"

#include <unistd.h>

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

// Only PAPPL's own files, in the spool.
void collect_kept_document(pappl_job_t* job, void* data) {
  const std::string spool = app_context().paths.spool_dir + "/";
  if (const char* file = papplJobGetFilename(job); file != nullptr && std::string(file).starts_with(spool))
    static_cast<std::vector<std::string>*>(data)->push_back(file);
}

// A job that completes while the limits are changed keeps its document, as
// a preserved job would: it is removed here, as PAPPL removes it otherwise.
void remove_kept_documents(pappl_printer_t* printer) {
  std::vector<std::string> files;
  papplPrinterIterateCompletedJobs(printer, collect_kept_document, &files, 1,
                                   papplPrinterGetNumberOfCompletedJobs(printer));
  for (const std::string& file : files)
    if (::unlink(file.c_str()) == 0)
      papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Removed %s, the document of a completed job.", file.c_str());
}

bool trim_histories(pappl_system_t* system, void*) {
  // PAPPL 1.3.1 leaves the attributes file that a save wrote for a job
  // still to print once that job is cancelled or dropped: such files go
  // within a second.
  remove_files_of_ended_jobs(system, app_context().paths.spool_dir);
  std::vector<OverLimit> printers;
  papplSystemIteratePrinters(system, collect_over_limit, &printers);
  if (printers.empty()) return true;
  // With preserved jobs allowed PAPPL's walk goes on past the last
  // minute's jobs instead of stopping at the first; with a limit of one it
  // drops every older job it meets.
  for (const OverLimit& p : printers) {
    papplPrinterSetMaxPreservedJobs(p.printer, INT_MAX);
    papplPrinterSetMaxCompletedJobs(p.printer, 1);
  }
  papplSystemCleanJobs(system);
  bool dropped = false;
  for (const OverLimit& p : printers) {
    papplPrinterSetMaxCompletedJobs(p.printer, p.limit);
    papplPrinterSetMaxPreservedJobs(p.printer, p.preserved);
    if (p.preserved == 0) remove_kept_documents(p.printer);
    papplLogPrinter(p.printer, PAPPL_LOGLEVEL_INFO,
                    "Dropped %d completed jobs older than a minute from the history (limit %d jobs).",
                    p.completed - papplPrinterGetNumberOfCompletedJobs(p.printer), p.limit);
    dropped = dropped || papplPrinterGetNumberOfCompletedJobs(p.printer) < p.completed;
  }
  // A job dropped while its files were kept for the instant (a job resumed
  // after a restart keeps its attributes file) leaves them: they go now.
  if (dropped) remove_files_of_ended_jobs(system, app_context().paths.spool_dir);
  return true;
}

}  // namespace

void bound_job_history(pappl_system_t* system) {
  papplSystemAddTimerCallback(system, 0, 1, trim_histories, nullptr);
}

}  // namespace vellumix::printer_app
