#include "printer_app/backend/published_channel.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>

#include "base/percent_text.h"

namespace vellumix::printer_app {
namespace {

template <typename T>
bool take_number(const std::string& text, std::size_t& pos, T& out) {
  const std::size_t end = text.find(' ', pos);
  if (end == std::string::npos) return false;
  const char* first = text.data() + pos;
  const char* last = text.data() + end;
  const auto [ptr, ec] = std::from_chars(first, last, out);
  if (first == last || ec != std::errc() || ptr != last) return false;
  pos = end + 1;
  return true;
}

// The path as the backend encodes it: no raw space or control byte, and no
// NUL once decoded.
std::optional<std::string> decode_path(const std::string& text) {
  for (const unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  }
  std::optional<std::string> path = percent_decode(text);
  if (path && path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

std::optional<PublishedFile> parse_published_line(const std::string& line) {
  static constexpr char kPrefix[] = "published ";
  if (line.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return std::nullopt;
  std::size_t pos = sizeof kPrefix - 1;
  PublishedFile file;
  unsigned long long device = 0, inode = 0;
  long long size = 0;
  unsigned owner = 0;
  long long birth = 0;
  if (!take_number(line, pos, device) || !take_number(line, pos, inode) || !take_number(line, pos, size) ||
      !take_number(line, pos, owner) || !take_number(line, pos, birth) || size < 0 || birth < 0)
    return std::nullopt;
  std::optional<std::string> path = decode_path(line.substr(pos));
  if (!path || path->size() < 2 || (*path)[0] != '/' || path->back() == '/') return std::nullopt;
  file.device = static_cast<dev_t>(device);
  file.inode = static_cast<ino_t>(inode);
  file.size = static_cast<off_t>(size);
  file.owner = static_cast<uid_t>(owner);
  file.birth_ns = birth;
  file.path = std::move(*path);
  return file;
}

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
