#include "backend_interface/published_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <new>

#include "base/percent_text.h"
#include "base/unique_fd.h"

namespace vellumix {
namespace {

constexpr char kLineStart[] = "published ";

int report_channel() {
  const char* text = std::getenv(kPublishedReportVariable);
  if (text == nullptr || text[0] < '0' || text[0] > '9') return -1;
  char* end = nullptr;
  errno = 0;
  const long fd = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || fd <= STDERR_FILENO || fd > 1024) return -1;
  struct stat st;
  // A pipe, or a file the application opened to append to only, so that
  // the report outlives it: nothing is written into another file or a
  // terminal that happens to have that number.
  if (::fstat(static_cast<int>(fd), &st) != 0) return -1;
  const int flags = ::fcntl(static_cast<int>(fd), F_GETFL);
  const bool kept = S_ISREG(st.st_mode) && flags >= 0 && (flags & O_ACCMODE) == O_WRONLY && (flags & O_APPEND) != 0;
  if (!S_ISFIFO(st.st_mode) && !kept) return -1;
  return static_cast<int>(fd);
}

// The published file as fd shows it; nothing when it is no regular file.
std::optional<PublishedFile> describe(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  PublishedFile file;
  file.device = st.st_dev;
  file.inode = st.st_ino;
  file.size = st.st_size;
  file.owner = st.st_uid;
  // The birth time tells this file from a later one that got the same
  // inode number; 0 where the file system keeps none.
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0)
    file.birth_ns = static_cast<long long>(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec;
  file.path = path;
  return file;
}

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

// The path as published_line encodes it: no raw space or control byte,
// and no NUL once decoded.
std::optional<std::string> decode_path(const std::string& text) {
  for (const unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  }
  std::optional<std::string> path = percent_decode(text);
  if (path && path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

std::string published_report_assignment() {
  return std::string(kPublishedReportVariable) + "=" + std::to_string(kPublishedReportFd);
}

std::string published_line(const PublishedFile& file) {
  return kLineStart + std::to_string(static_cast<unsigned long long>(file.device)) + " " +
         std::to_string(static_cast<unsigned long long>(file.inode)) + " " +
         std::to_string(static_cast<long long>(file.size)) + " " + std::to_string(static_cast<unsigned>(file.owner)) +
         " " + std::to_string(file.birth_ns) + " " + percent_encode(file.path);
}

std::optional<PublishedFile> parse_published_line(const std::string& line) {
  if (line.compare(0, sizeof kLineStart - 1, kLineStart) != 0) return std::nullopt;
  std::size_t pos = sizeof kLineStart - 1;
  unsigned long long device = 0, inode = 0;
  long long size = 0;
  unsigned owner = 0;
  long long birth = 0;
  if (!take_number(line, pos, device) || !take_number(line, pos, inode) || !take_number(line, pos, size) ||
      !take_number(line, pos, owner) || !take_number(line, pos, birth) || size < 0 || birth < 0)
    return std::nullopt;
  std::optional<std::string> path = decode_path(line.substr(pos));
  if (!path || path->size() < 2 || (*path)[0] != '/' || path->back() == '/') return std::nullopt;
  PublishedFile file;
  file.device = static_cast<dev_t>(device);
  file.inode = static_cast<ino_t>(inode);
  file.size = static_cast<off_t>(size);
  file.owner = static_cast<uid_t>(owner);
  file.birth_ns = birth;
  file.path = std::move(*path);
  return file;
}

void report_published(int fd, const std::string& path) noexcept {
  const int channel = report_channel();
  if (channel < 0) return;
  try {
    const std::optional<PublishedFile> file = describe(fd, path);
    if (!file) return;
    const std::string line = published_line(*file) + "\n";
    (void)write_all(channel, line.data(), line.size());
  } catch (const std::bad_alloc&) {
    // The PDF is made; the application only misses where it went.
  }
}

}  // namespace vellumix
