#pragma once

namespace vellumix {

// Why a job ends without its PDF. The scheduler shows the text of an
// "ERROR: " line on the backend's standard error as the job's state
// message, so a job that fails says why there as well as in the log.
//
// write_log keeps the text of every error that it is given (whether a log
// is open or not), except those that say " (non fatal)"; a step whose
// failure is not logged as an error names its reason itself.
void set_failure_reason(const char* text);

// The reason kept so far; "" when none.
const char* failure_reason();

// Forgets the reason kept so far: for an error line that reports no
// failure.
void clear_failure_reason();

// Writes "ERROR: <reason>" as one line to standard error; line ends in the
// reason become blanks. Without a reason, "PDF creation failed".
void report_failure_to_scheduler();

}  // namespace vellumix
