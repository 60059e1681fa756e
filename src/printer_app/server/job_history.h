#pragma once

// The completed-job history within each printer's limit while the system
// runs. PAPPL 1.3.1's clean-up walks a printer's completed jobs newest
// first and stops at the first one completed less than a minute ago, so a
// printer that completes a job every minute keeps every job it ever did;
// and when it does go on, it drops the newest of the older jobs and keeps
// the oldest.
#include <pappl/pappl.h>

namespace vellumix::printer_app {

// Once a second, on PAPPL's main loop: a printer with more completed jobs
// than its limit (papplPrinterGetMaxCompletedJobs) loses every completed
// job older than a minute. The last minute's stay, as PAPPL keeps them for
// the clients that follow their jobs; PAPPL can drop older jobs only from
// the newer end, so dropping them all is the one way to keep the newest.
void bound_job_history(pappl_system_t* system);

}  // namespace vellumix::printer_app
