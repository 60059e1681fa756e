#include "support/scheduler_status.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "base/unique_fd.h"

namespace vellumix {
namespace {

// Clear of the standard descriptors and of the scheduler's back and side
// channels (3, 4), which the conversion child closes for its commands.
constexpr int kLowestChannel = 10;

// For the whole process; the conversion child inherits it.
UniqueFd g_channel;

// One write per line: the scheduler splits its status pipe into lines, and a
// line this short reaches a pipe whole even while the other process of the
// job writes. A report is not worth the job: with no reader left the write
// fails, without the SIGPIPE that would end the process.
void send_line(const char* line, int length) {
  if (!g_channel || length <= 0) return;
  sigset_t pipe_signal, saved;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  const bool already_pending = [&] {
    sigset_t pending;
    return ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }();
  ::sigprocmask(SIG_BLOCK, &pipe_signal, &saved);
  const int saved_errno = errno;
  if (!write_all(g_channel.get(), line, static_cast<std::size_t>(length)) && errno == EPIPE && !already_pending) {
    const timespec now{0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  errno = saved_errno;
  ::sigprocmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace

void keep_scheduler_channel() {
  if (!g_channel) g_channel.reset(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, kLowestChannel));
}

void report_progress(const char* text) {
  char line[256];
  const int n = std::snprintf(line, sizeof line, "INFO: %s\n", text);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof line) send_line(line, n);
}

void report_page_total(int pages) {
  char line[32];
  const int n = std::snprintf(line, sizeof line, "PAGE: total %d\n", pages);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof line) send_line(line, n);
}

}  // namespace vellumix
