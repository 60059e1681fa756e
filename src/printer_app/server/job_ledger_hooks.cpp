/*
 * Ties one process-wide ledger to PAPPL's events and to the loading and saving of its state. A
 * created job goes from the event callback into the ledger; at start the ledger and the job
 * records together correct the saved text; after a save the jobs it covers are dropped.
 */
#include "printer_app/server/job_ledger_hooks.h"

#include <new>

#include "printer_app/records/pdf_records.h"
#include "printer_app/server/aborted_job_records.h"
#include "printer_app/server/state_recovery.h"

namespace vellumix::printer_app {
namespace {

// A rewrite per save would cost more than the lines it saves.
constexpr std::size_t kForgetBatch = 256;

// Called by PAPPL in the thread that created the job, before the response
// that names its id is sent.
void on_event(pappl_system_t*, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event, void*) {
  if ((event & PAPPL_EVENT_JOB_CREATED) == 0 || job == nullptr || printer == nullptr) return;
  std::string error;
  // PAPPL is the caller here, so running out of memory must end as a logged error and not as an
  // exception passing through its frames.
  try {
    const char* user = papplJobGetUsername(job);
    const char* name = papplJobGetName(job);
    const LedgerJob entry{papplPrinterGetID(printer), papplJobGetID(job), std::time(nullptr), user ? user : "",
                          name ? name : ""};
    if (job_ledger().note(entry, error)) return;
  } catch (const std::bad_alloc&) {
    error = "no memory";
  }
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Cannot write the job down in the job ledger (%s): a kill before the next "
              "state save would give its id again.", error.c_str());
}

std::optional<DeliveredJob> recorded(const std::string& printer, int job_id, std::time_t since) {
  const std::optional<JobRecord> record = job_records().of_job(printer, job_id, since);
  if (!record) return std::nullopt;
  return DeliveredJob{record->made_pdf, record->pages, record->time};
}

}  // namespace

JobLedger& job_ledger() {
  static JobLedger ledger;
  return ledger;
}

void note_new_jobs(pappl_system_t* system) { papplSystemSetEventCallback(system, on_event, nullptr); }

std::string recover_with_ledger(pappl_system_t* system, const std::string& text, std::time_t now, bool& changed) {
  RecoveredState recovered = recover_state(text, job_ledger(), recorded, now);
  for (const std::string& note : recovered.notes) papplLog(system, PAPPL_LOGLEVEL_WARN, "%s", note.c_str());
  for (const std::string& error : record_aborted_jobs(recovered.aborted, job_records(), now))
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
  // Tells the caller that the text differs from the file, so that it loads the corrected text
  // instead of the file.
  changed = recovered.changed;
  return std::move(recovered.text);
}

// Take it before the state is written: a job noted during the save may be missing from that state,
// and must keep its line.
std::size_t ledger_mark() { return job_ledger().mark(); }

void ledger_saved(pappl_system_t* system, std::size_t mark) {
  std::string error;
  // With 255 jobs before the mark the file is left alone and the call still succeeds; at 256 they
  // go.
  if (!job_ledger().forget_before(mark, kForgetBatch, error))
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
}

}  // namespace vellumix::printer_app
