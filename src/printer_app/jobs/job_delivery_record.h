#pragma once

// Keeps what a job's backend run delivered (its PDF, or why it made none)
// in the job records that "Your PDFs" shows.
#include <pappl/pappl.h>

#include <string>

#include "printer_app/backend/backend_job.h"
#include "printer_app/backend/backend_runner.h"

namespace vellumix::printer_app {

// made: the job is done; reason: why not, otherwise. A done job whose
// backend reported no PDF is not recorded.
void record_delivery(pappl_job_t* job, const BackendJob& request, const BackendOutcome& outcome, bool made,
                     const std::string& reason);

}  // namespace vellumix::printer_app
