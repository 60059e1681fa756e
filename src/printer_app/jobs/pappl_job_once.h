#pragma once

// A job run once however often PAPPL 1.3.1 starts it (see job_runs.h):
// what each job callback of job_callbacks.h runs its work through.
#include <pappl/pappl.h>

#include <functional>

namespace vellumix::printer_app {

// work for the first start of job; a later start waits for it.
bool run_job_once(pappl_job_t* job, const std::function<bool()>& work);

// A later start of a job whose run begins elsewhere (a streamed raster
// job): waits for that run; false when the job ended without one.
bool wait_for_job_run(pappl_job_t* job);

}  // namespace vellumix::printer_app
