#pragma once

#include "backend_interface/job_invocation.h"
#include "delivery/delivery_target.h"

namespace vellumix {

// Spools the document (standard input, or the file that the request
// names), names the output file, builds the conversion command and runs
// it with the post-processing command in a child process that takes the
// account's identity and judges what it made. The parent waits, relaying
// the commands' output to the log, ends what is left of the conversion,
// removes the spool file and releases the target. Returns the job's
// status: 0 when a whole PDF was made, 5 otherwise; the child never
// returns. Out of memory before the child propagates
// as std::bad_alloc, after the spool file has been removed. A job cancelled
// while it spools or converts ends its conversion, removes the spool file,
// logs the cancellation and returns 5.
int run_conversion(DeliveryTarget& target, const JobInvocation& request, char* title);

}  // namespace vellumix
