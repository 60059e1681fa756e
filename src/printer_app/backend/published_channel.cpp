#include "printer_app/backend/published_channel.h"

#include <fcntl.h>
#include <unistd.h>

namespace vellumix::printer_app {

bool PublishedChannel::open() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_.reset(fds[0]);
  write_.reset(fds[1]);
  return true;
}

std::optional<PublishedFile> PublishedChannel::take_report() {
  if (!read_) return std::nullopt;
  ::fcntl(read_.get(), F_SETFL, O_NONBLOCK);
  std::string data;
  char buffer[4096];
  while (data.size() < 16384) {
    const ssize_t got = ::read(read_.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  read_.reset();
  std::optional<PublishedFile> last;
  std::size_t start = 0;
  for (std::size_t nl; (nl = data.find('\n', start)) != std::string::npos; start = nl + 1) {
    if (auto file = parse_published_line(data.substr(start, nl - start))) last = std::move(file);
  }
  return last;
}

}  // namespace vellumix::printer_app
