/*
 * Carries the backend's report back over a pair of descriptors, from a pipe or from one file
 * opened twice. Either open call fills both ends, the write end goes to the child, and
 * take_report() drains the read end once the run is over. It then closes that end, so a second
 * call returns nothing.
 */
#include "printer_app/backend/published_channel.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "base/file_text.h"
#include "base/text_lines.h"
#include "base/unique_fd.h"

namespace vellumix::printer_app {

bool PublishedChannel::open() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_.reset(fds[0]);
  write_.reset(fds[1]);
  return true;
}

bool PublishedChannel::open_kept(const std::string& path, const std::string& header) {
  write_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!write_) return false;
  // A second open rather than a dup: it has its own offset, so reading starts at the header
  // whatever was written.
  read_.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  const std::string line = header + "\n";
  if (!read_ || !write_all(write_.get(), line.data(), line.size())) {
    // unlink may change errno, which the caller reads for the reason.
    const int error = errno;
    ::unlink(path.c_str());
    errno = error;
    return false;
  }
  return true;
}

std::optional<PublishedFile> PublishedChannel::take_report() {
  if (!read_) return std::nullopt;
  ::fcntl(read_.get(), F_SETFL, O_NONBLOCK);
  // Reading stops at this bound, so a report beyond the first 16384 bytes is not seen.
  std::string data;
  // A read error (nothing more without waiting) ends what there is to take.
  (void)read_up_to(read_.get(), data, 16384);
  read_.reset();
  // Only whole lines: a line the backend did not end is no report.
  std::optional<PublishedFile> last;
  TextLines lines(data);
  for (std::string_view line; lines.next(line);) {
    if (!lines.whole()) break;
    if (auto file = parse_published_line(std::string(line))) last = std::move(file);
  }
  return last;
}

}  // namespace vellumix::printer_app
