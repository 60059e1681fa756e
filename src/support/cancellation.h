#pragma once

#include <sys/types.h>

namespace vellumix {

// The scheduler cancels a job by sending SIGTERM to the backend's process
// group. From watch_for_cancellation() on, SIGTERM only marks the job as
// cancelled: the job then ends at its next step, the waits below wake up,
// and blocking reads and waits return EINTR (the handler is installed
// without SA_RESTART).
void watch_for_cancellation();

// True once SIGTERM has arrived.
bool job_cancelled();

// In a child process that must end on SIGTERM as usual: the default action
// again. A SIGTERM that reached the child before this call shows in
// job_cancelled().
void stop_watching_for_cancellation();

// TimedOut: only from a wait with a bound, which passed.
enum class Wake { Ready, Cancelled, TimedOut };

// Waits until fd can be read without blocking (data, end of input or an
// error), or the job is cancelled, whichever comes first.
Wake wait_for_input(int fd);

// Waits until the child process has ended, or the job is cancelled. The
// child is not reaped, so its process id and group stay reserved.
Wake wait_for_child(pid_t child);

class LogRelay;

// The same, while relaying what the child's commands write (relay.pump()
// whenever its pipe can be read), so that a command that writes much never
// blocks on a full pipe.
Wake wait_for_child(pid_t child, LogRelay& relay);

// The same, for at most timeout_ms milliseconds: TimedOut when the child
// still runs then (a caller that watches the child between rounds).
Wake wait_for_child(pid_t child, LogRelay& relay, int timeout_ms);

// Logs the end of a cancelled job, naming the job by its number.
void report_cancellation(const char* job_id);

}  // namespace vellumix
