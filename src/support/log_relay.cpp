#include "support/log_relay.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text_buffer.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

// write_log keeps this much of a message.
constexpr std::size_t kLineLimit = kTextBufferSize - 1;
// What of Ghostscript's error line the job's log shows.
constexpr std::size_t kErrorLimit = 160;
constexpr char kErrorStart[] = "Error: /";
constexpr char kOsErrorStart[] = "Last OS error: ";

// Keeps the first line that starts with start, less start, as printable
// ASCII, cut short.
void keep_first(std::string& kept, const std::string& line, const char* start, std::size_t start_size) {
  if (!kept.empty() || line.rfind(start, 0) != 0) return;
  for (std::size_t i = start_size; i < line.size() && kept.size() < kErrorLimit; ++i) {
    const char c = line[i];
    kept.push_back(c >= ' ' && c <= '~' ? c : '?');
  }
}

}  // namespace

LogRelay::LogRelay() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  read_end_.reset(fds[0]);
  write_end_.reset(fds[1]);
  // Nothing is allocated while the child runs.
  line_.reserve(kLineLimit);
  postscript_error_.reserve(kErrorLimit);
  os_error_.reserve(kErrorLimit);
  // The parent reads only what is there, between its waits.
  ::fcntl(read_end_.get(), F_SETFL, ::fcntl(read_end_.get(), F_GETFL) | O_NONBLOCK);
}

void LogRelay::pump(std::size_t limit) {
  char block[4096];
  std::size_t done = 0;
  while (read_end_ && done < limit) {
    const ssize_t n = ::read(read_end_.get(), block, sizeof block);
    if (n > 0) {
      take(block, static_cast<std::size_t>(n));
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    finish();  // the end of the pipe, or an error that ends it
  }
}

void LogRelay::finish() {
  if (!line_.empty() || cut_) flush_line();
  read_end_.reset();
}

void LogRelay::take(const char* data, std::size_t size) {
  while (size > 0) {
    const char* newline = static_cast<const char*>(std::memchr(data, '\n', size));
    const std::size_t part = newline ? static_cast<std::size_t>(newline - data) : size;
    if (!cut_) {
      const std::size_t room = kLineLimit - line_.size();
      line_.append(data, part < room ? part : room);
      if (part > room) cut_ = true;
    }
    if (!newline) return;
    flush_line();
    data += part + 1;
    size -= part + 1;
  }
}

void LogRelay::flush_line() {
  keep_first(postscript_error_, line_, kErrorStart, sizeof kErrorStart - 1);
  keep_first(os_error_, line_, kOsErrorStart, sizeof kOsErrorStart - 1);
  write_log(LOG_DEBUG, "%s", line_.c_str());
  line_.clear();
  cut_ = false;
}

}  // namespace vellumix
