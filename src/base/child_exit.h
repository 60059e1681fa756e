#pragma once

#include <sys/types.h>

namespace vellumix {

// Waits until child has ended and returns its wait status as waitpid gives
// it, waiting on when a signal interrupts the wait; -1 when no status can be
// had.
int wait_for_exit(pid_t child);

}  // namespace vellumix
