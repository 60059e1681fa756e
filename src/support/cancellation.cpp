#include "support/cancellation.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "base/unique_fd.h"
#include "support/job_log.h"
#include "support/log_relay.h"

namespace vellumix {
namespace {

volatile std::sig_atomic_t g_cancelled = 0;

// The self-pipe: the handler writes a byte that is never read while the job
// is cancelled, so a poll that starts after the signal still wakes at once.
// A flag alone would leave a gap between testing it and blocking.
int g_wake_read = -1;
int g_wake_write = -1;

extern "C" void on_sigterm(int) {
  const int saved_errno = errno;
  g_cancelled = 1;
  if (g_wake_write >= 0) {
    const char byte = 1;
    (void)!::write(g_wake_write, &byte, 1);
  }
  errno = saved_errno;
}

// Bytes from a SIGTERM that only a forked child received before it gave the
// signal back its default action, without cancelling this process.
void drain_wake_pipe() {
  char bytes[64];
  while (::read(g_wake_read, bytes, sizeof bytes) > 0) {
  }
}

// Polls fd together with the self-pipe (and the relay's pipe, whose data
// goes to the log meanwhile) until fd is ready or the job is cancelled. fd
// -1 polls for nothing but the others; timeout_ms -1 waits without bound,
// otherwise a timeout gives TimedOut, counted from the call: a command
// that writes more often than that must not keep its watcher from its
// rounds. Without a self-pipe only EINTR tells of the signal.
Wake poll_with_wake(int fd, LogRelay* relay = nullptr, int timeout_ms = -1) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    if (job_cancelled()) return Wake::Cancelled;
    const int relay_fd = relay ? relay->read_end() : -1;
    pollfd fds[3] = {{fd, POLLIN, 0}, {g_wake_read, POLLIN, 0}, {relay_fd, POLLIN, 0}};
    int left_ms = timeout_ms;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      left_ms = left > 0 ? static_cast<int>(left) : 0;
    }
    const int n = ::poll(fds, 3, left_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wake::Ready;  // the caller's own call reports the failure
    }
    if (fds[2].revents != 0) relay->pump();
    if (job_cancelled()) return Wake::Cancelled;
    if (fds[0].revents != 0) return Wake::Ready;
    if (n == 0 || (timeout_ms >= 0 && Clock::now() >= deadline)) return Wake::TimedOut;
    if (fds[1].revents != 0 && !job_cancelled()) drain_wake_pipe();
  }
}

}  // namespace

void watch_for_cancellation() {
  if (g_wake_read < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      g_wake_read = fds[0];
      g_wake_write = fds[1];
    }
  }
  struct sigaction action = {};
  action.sa_handler = on_sigterm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(SIGTERM, &action, nullptr);
}

bool job_cancelled() { return g_cancelled != 0; }

void stop_watching_for_cancellation() {
  std::signal(SIGTERM, SIG_DFL);
  if (g_wake_read >= 0) ::close(g_wake_read);
  if (g_wake_write >= 0) ::close(g_wake_write);
  g_wake_read = g_wake_write = -1;
}

Wake wait_for_input(int fd) { return poll_with_wake(fd); }

Wake wait_for_child(pid_t child) {
  // Through syscall(): glibc's own declaration lacks C linkage for C++.
  const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
  if (pidfd) return poll_with_wake(pidfd.get());
  // A kernel without process descriptors: a signal that comes between the
  // test and the wait is only seen when the child ends.
  for (;;) {
    if (job_cancelled()) return Wake::Cancelled;
    siginfo_t info;
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) == 0 || errno != EINTR) {
      return job_cancelled() ? Wake::Cancelled : Wake::Ready;
    }
  }
}

Wake wait_for_child(pid_t child, LogRelay& relay) { return wait_for_child(child, relay, -1); }

Wake wait_for_child(pid_t child, LogRelay& relay, int timeout_ms) {
  const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
  if (pidfd) return poll_with_wake(pidfd.get(), &relay, timeout_ms);
  // Without process descriptors the end of the child shows only to a wait:
  // the relay's pipe is looked at between short rounds.
  for (int waited_ms = 0; timeout_ms < 0 || waited_ms < timeout_ms; waited_ms += 100) {
    siginfo_t info = {};
    const int waited = ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT | WNOHANG);
    if ((waited == 0 && info.si_pid != 0) || (waited != 0 && errno != EINTR)) {
      return job_cancelled() ? Wake::Cancelled : Wake::Ready;
    }
    if (poll_with_wake(-1, &relay, 100) == Wake::Cancelled) return Wake::Cancelled;
  }
  return Wake::TimedOut;
}

void report_cancellation(const char* job_id) { write_log(LOG_STATUS, "job cancelled: %s", job_id); }

}  // namespace vellumix
