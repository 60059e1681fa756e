#pragma once

#include "delivery/delivery_target.h"

namespace vellumix {

// Spools the document (standard input with argc 6, the file argv[6] with
// argc 7), names the output file, builds the conversion command and runs
// it with the post-processing command in a child process that takes the
// account's identity. The parent waits, removes the spool file, judges the
// output by its size and releases the target. Returns the job's status, 0
// or 5; the child never returns. Out of memory before the child propagates
// as std::bad_alloc, after the spool file has been removed. A job cancelled
// while it spools or converts ends its conversion, removes the spool file,
// logs the cancellation and returns 5.
int run_conversion(DeliveryTarget& target, int argc, char** argv, char* title);

}  // namespace vellumix
