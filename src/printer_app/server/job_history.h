#pragma once

// The completed-job history within each printer's limit while the system
// runs. PAPPL 1.3.1's clean-up walks a printer's completed jobs newest
// first and stops at the first one completed less than a minute ago, so a
// printer that completes a job every minute keeps every job it ever did,
// and a busy one a minute's jobs, thousands of them; when it does go on, it
// drops the newest of the older jobs and keeps the oldest.
#include <pappl/pappl.h>

#include <ctime>

namespace vellumix::printer_app {

// A job past the limit still stays this long after it completed, for a
// client that asks what became of it right after.
inline constexpr std::time_t kHistoryGraceSeconds = 5;

// Once a second, on PAPPL's main loop: a printer with more completed jobs
// than its limit (papplPrinterGetMaxCompletedJobs) keeps its newest jobs
// within the limit and those of the last kHistoryGraceSeconds, and loses
// the others, oldest first. PAPPL keeps completion times to the second: the
// jobs of the same second as the oldest kept stay with it.
void bound_job_history(pappl_system_t* system);

}  // namespace vellumix::printer_app
