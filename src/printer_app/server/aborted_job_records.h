#pragma once

// The record of a job the recovery kept as aborted. Its delivery left no
// record, so without one the owner's "Your jobs" would never list it, and
// it would be gone without a word once the job history drops it.
#include <ctime>
#include <string>
#include <vector>

#include "printer_app/records/pdf_records.h"
#include "printer_app/server/state_recovery.h"

namespace vellumix::printer_app {

inline constexpr char kStoppedBeforeDelivery[] = "the server stopped before the job was delivered";

// Adds, as of now, the failure record of each job in jobs that has no
// record since it was created (a later start finds it and adds none).
// One line for each record that could not be added.
std::vector<std::string> record_aborted_jobs(const std::vector<AbortedJob>& jobs, JobRecords& records,
                                             std::time_t now);

}  // namespace vellumix::printer_app
