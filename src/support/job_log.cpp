#include "support/job_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/text_buffer.h"
#include "base/unique_fd.h"
#include "support/job_failure.h"

namespace vellumix {
namespace {

// Process-wide, shared with the conversion child through fork. Close-on-exec
// keeps it away from the commands the child runs.
UniqueFd g_log;
LogLevels g_levels = nullptr;

constexpr std::size_t kStampSize = 26;  // ctime's 24 characters, newline, NUL

void stamp_now(char (&stamp)[kStampSize]) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr || asctime_r(&local, stamp) == nullptr) {
    std::snprintf(stamp, sizeof stamp, "%s", "??? ??? ?? ??:??:?? ????");
  }
  stamp[24] = '\0';
}

void append_line(const char* stamp, const char* tag, const char* message) {
  // Stamp, tag and a 4095-byte message fit comfortably; one write keeps the
  // line whole in a file that two processes append to.
  char line[kTextBufferSize + 64];
  int n = std::snprintf(line, sizeof line, "%s  [%s] %s\n", stamp, tag, message);
  if (n < 0) return;
  std::size_t len = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
  write_all(g_log.get(), line, len);
}

// The failure that an error line reports is kept for the scheduler's
// message, logged or not; one marked " (non fatal)" ends nothing.
void keep_failure_reason(const char* message) {
  constexpr char kNonFatal[] = " (non fatal)";
  const std::size_t n = std::strlen(message);
  if (n >= sizeof kNonFatal - 1 && std::strcmp(message + n - (sizeof kNonFatal - 1), kNonFatal) == 0) return;
  set_failure_reason(message);
}

}  // namespace

void write_log(std::int16_t level, const char* format, ...) {
  const int saved_errno = errno;
  const bool logged = g_log && (g_levels() & level) != 0;
  if (!logged && level != LOG_ERROR) {
    errno = saved_errno;
    return;
  }
  char message[kTextBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // Messages carry the sender's text (the job's user name and title, what
  // the converter printed of the document): a line end inside it must not
  // start a line that reads as the log's own. A document line's own end,
  // at the very end, stays as it was read.
  std::size_t text_end = std::strlen(message);
  while (text_end > 0 && (message[text_end - 1] == '\n' || message[text_end - 1] == '\r')) --text_end;
  for (std::size_t i = 0; i < text_end; ++i) {
    if (message[i] == '\n' || message[i] == '\r') message[i] = ' ';
  }
  if (level == LOG_ERROR) keep_failure_reason(message);
  if (!logged) {
    errno = saved_errno;
    return;
  }

  char stamp[kStampSize];
  stamp_now(stamp);
  const char* tag = level == LOG_ERROR ? "ERROR" : level == LOG_STATUS ? "STATUS" : "DEBUG";
  append_line(stamp, tag, message);

  if (level == LOG_ERROR && (g_levels() & LOG_DEBUG) != 0 && saved_errno != 0) {
    char errno_line[kTextBufferSize];
    std::snprintf(errno_line, sizeof errno_line, "ERRNO: %d (%s)", saved_errno, std::strerror(saved_errno));
    append_line(stamp, "DEBUG", errno_line);
  }
  errno = saved_errno;
}

void open_log_file(const char* log_dir, LogLevels levels) {
  if (log_dir[0] == '\0') return;
  const char* printer = std::getenv("PRINTER");
  char path[kTextBufferSize];
  // A name too long for the buffer is cut, as every fixed path is.
  if (std::snprintf(path, sizeof path, "%s/%s%s%s", log_dir, "vellumix-", printer ? printer : "", "_log") < 0) return;
  g_levels = levels;
  g_log.reset(::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
}

void close_job_log() { g_log.reset(); }

bool job_log_is_open() { return static_cast<bool>(g_log); }

int job_log_descriptor() { return g_log.get(); }

}  // namespace vellumix
