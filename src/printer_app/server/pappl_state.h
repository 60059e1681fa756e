#pragma once

// The saved state of the printer system, kept whole across a crash.
// PAPPL 1.3.1 writes its state file in place (a kill during the save leaves
// it empty, and the printers are gone on restart) and stops reading at the
// first job entry it cannot take; both are worked around here.
#include <pappl/pappl.h>

#include <string>

namespace vellumix::printer_app {

// Loads the state at path after checking it: an empty or unreadable file is
// set aside under another name and never loaded; job entries PAPPL would
// stop at are dropped, each with a log line; a loaded job left waiting but
// queued nowhere (its attributes file gone) is cancelled.
void load_checked_state(pappl_system_t* system, const std::string& path);

// The save callback (data: the state file's path as a C string): the new
// state goes to a temporary file beside the old one, is flushed to disk and
// then renamed over it, so a kill at any moment leaves one whole state.
bool save_state_atomically(pappl_system_t* system, void* data);

// At start-up: removes, with a log line each, the documents and job files in
// the spool that belong to no job PAPPL will still print.
void remove_unresumable_documents(pappl_system_t* system, const std::string& spool_dir);

// While the server runs: removes PAPPL's files of jobs that have ended
// (what PAPPL leaves of a job that it drops from the history while its
// files are kept), never those of a job that is still to print or that is
// being received.
void remove_files_of_ended_jobs(pappl_system_t* system, const std::string& spool_dir);

// Jobs saved before a stop wait until the next job arrives in PAPPL 1.3.1:
// once the system runs, their printers are told to look for them.
void resume_loaded_jobs(pappl_system_t* system);

}  // namespace vellumix::printer_app
