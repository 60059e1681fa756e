/*
 * Turns aborted jobs into failure records, going on past a record that cannot be added and
 * collecting a message for it.
 */
#include "printer_app/server/aborted_job_records.h"

namespace vellumix::printer_app {

std::vector<std::string> record_aborted_jobs(const std::vector<AbortedJob>& jobs, JobRecords& records,
                                             std::time_t now) {
  std::vector<std::string> errors;
  for (const AbortedJob& job : jobs) {
    if (records.of_job(job.printer, job.job_id, job.created)) continue;
    JobRecord record;
    record.user = job.user;
    record.printer = job.printer;
    record.job_id = job.job_id;
    record.title = job.title;
    // Stamped with now, not the creation time: as long as that is no earlier than job.created,
    // of_job finds this record next time.
    record.time = now;
    record.made_pdf = false;
    record.reason = kStoppedBeforeDelivery;
    std::string error;
    if (!records.add(record, error))
      errors.push_back("Cannot record that job " + std::to_string(job.job_id) + " of printer " + job.printer +
                       " was not delivered: " + error);
  }
  return errors;
}

}  // namespace vellumix::printer_app
