#include "support/scheduler_status.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "support/unique_fd.h"

namespace vellumix {
namespace {

// Above the standard descriptors, the scheduler's back and side channels
// (3, 4) and the output slot that the conversion keeps from 5 on.
constexpr int kLowestChannel = 10;

// For the whole process; the conversion child inherits it.
UniqueFd g_channel;

// One write per line: the scheduler splits its status pipe into lines, and a
// line this short reaches a pipe whole even while the other process of the
// job writes.
void send_line(const char* line, int length) {
  if (!g_channel || length <= 0) return;
  write_all(g_channel.get(), line, static_cast<std::size_t>(length));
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
