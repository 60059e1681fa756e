/*
 * Makes one JobRecord out of a finished backend run and adds it to the job records. A done job is
 * recorded with its PDF and page count, a failed one with the reason and neither of these. Trouble
 * with storing the record is only logged, so it does not change the job's result.
 */
#include "printer_app/jobs/job_delivery_record.h"

#include <ctime>

#include "printer_app/jobs/pappl_job_key.h"
#include "printer_app/records/pdf_records.h"

namespace vellumix::printer_app {

void record_delivery(pappl_job_t* job, const BackendJob& request, const BackendOutcome& outcome, bool made,
                     const std::string& reason) {
  if (made && !outcome.published) return;
  JobRecord record;
  record.user = request.user;
  record.printer = request.printer;
  record.job_id = request.job_id;
  record.title = request.title;
  record.time = std::time(nullptr);
  record.made_pdf = made;
  record.reason = reason;
  // The early return above guarantees that published holds a value here.
  if (made) record.pdf = *outcome.published;
  // Counted by the backend in the PDF it published.
  if (made && outcome.pages > 0) record.pages = outcome.pages;
  std::string error;
  // By now the backend has ended and the job's outcome is settled, so running out of memory here
  // must not escape into deliver and undo it.
  try {
    if (!job_records().add(record, error)) log_job(job, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
  } catch (const std::bad_alloc&) {
    log_job(job, PAPPL_LOGLEVEL_ERROR, "No memory to record the job's PDF.");
  }
  if (made) log_job(job, PAPPL_LOGLEVEL_INFO, "Published %s.", record.pdf.path.c_str());
}

}  // namespace vellumix::printer_app
