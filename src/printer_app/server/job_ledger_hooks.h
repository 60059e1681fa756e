#pragma once

// Where the job ledger meets PAPPL: each new job written down before its
// client hears of it, the ledger read into the state before PAPPL loads
// it, and made short again once a saved state holds its jobs.
#include <pappl/pappl.h>

#include <ctime>
#include <string>

#include "printer_app/server/job_ledger.h"

namespace vellumix::printer_app {

JobLedger& job_ledger();

// PAPPL's event callback, set once the saved state is loaded (loading
// makes each saved job anew): every job created from then on is noted.
void note_new_jobs(pappl_system_t* system);

// The state text as recovered with the ledger and the job records.
std::string recover_with_ledger(pappl_system_t* system, const std::string& text, std::time_t now, bool& changed);

// Around a save: the ledger's mark before it, and after a save that was
// published, the jobs before that mark forgotten (in batches).
std::size_t ledger_mark();
void ledger_saved(pappl_system_t* system, std::size_t mark);

}  // namespace vellumix::printer_app
