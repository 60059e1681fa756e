#include "printer_app/jobs/pappl_job_once.h"

#include "printer_app/jobs/job_runs.h"
#include "printer_app/jobs/pappl_job_key.h"
#include "printer_app/jobs/pappl_supplies.h"

namespace vellumix::printer_app {
namespace {

void log_again(pappl_job_t* job, bool result) {
  log_job(job, PAPPL_LOGLEVEL_INFO, "Started a second time by PAPPL: took the first start's result (%s).",
              result ? "done" : "failed");
}

}  // namespace

bool run_job_once(pappl_job_t* job, const std::function<bool()>& work) {
  bool first = false;
  // The first start always ends its run: a later one waits without a bound.
  const bool result = job_runs().run_once(job_key(job), [&] {
    first = true;
    const bool done = work();
    report_output_space(papplJobGetPrinter(job));
    return done;
  }, nullptr);
  if (!first) log_again(job, result);
  return result;
}

bool wait_for_job_run(pappl_job_t* job) {
  const std::optional<bool> result = job_runs().wait(job_key(job), [job] {
    // A stream that ended before its first page never began a run.
    const ipp_jstate_t state = papplJobGetState(job);
    return state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED || state == IPP_JSTATE_COMPLETED;
  });
  const bool done = result ? *result : papplJobGetState(job) == IPP_JSTATE_COMPLETED;
  log_again(job, done);
  return done;
}

}  // namespace vellumix::printer_app
