/*
 * Holds one failure reason in a fixed buffer, each new one replacing the last, until it goes to
 * standard error as a single line.
 */
#include "support/job_failure.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/text_buffer.h"
#include "base/unique_fd.h"

namespace vellumix {
namespace {

char g_reason[kTextBufferSize] = {};

}  // namespace

void set_failure_reason(const char* text) { std::snprintf(g_reason, sizeof g_reason, "%s", text); }

const char* failure_reason() { return g_reason; }

void clear_failure_reason() { g_reason[0] = '\0'; }

void report_failure_to_scheduler() {
  char line[kTextBufferSize + 16];
  const int n = std::snprintf(line, sizeof line, "ERROR: %s", g_reason[0] != '\0' ? g_reason : "PDF creation failed");
  if (n < 0) return;
  // snprintf returns the uncut length, so it is clamped here to leave room for the newline, which
  // takes the place of the terminating NUL.
  std::size_t len = static_cast<std::size_t>(n) < sizeof line - 1 ? static_cast<std::size_t>(n) : sizeof line - 2;
  // The scheduler reads its status channel line by line: one reason, one line.
  for (std::size_t i = 0; i < len; ++i) {
    if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
  }
  line[len++] = '\n';
  write_all(STDERR_FILENO, line, len);
}

}  // namespace vellumix
