#pragma once

// A PAPPL job as the application tells jobs apart: PAPPL numbers each
// printer's jobs from 1, so a job is its printer's id and its number.
#include <pappl/pappl.h>

#include "printer_app/jobs/job_runs.h"

namespace vellumix::printer_app {

JobKey job_key(pappl_job_t* job);

// papplLogJob writes "[Job N]" alone; this names the printer as well.
void log_job(pappl_job_t* job, pappl_loglevel_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace vellumix::printer_app
