#include "delivery/published_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/percent_text.h"
#include "base/unique_fd.h"

namespace vellumix {
namespace {

int report_channel() {
  const char* text = std::getenv(kPublishedReportVariable);
  if (text == nullptr || text[0] < '0' || text[0] > '9') return -1;
  char* end = nullptr;
  errno = 0;
  const long fd = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || fd <= STDERR_FILENO || fd > 1024) return -1;
  struct stat st;
  // Anything but a pipe is not the application's channel: nothing is
  // written into a file or terminal that happens to have that number.
  if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
  return static_cast<int>(fd);
}

}  // namespace

void report_published(int fd, const std::string& path) noexcept {
  const int channel = report_channel();
  if (channel < 0) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  // The birth time tells this file from a later one that got the same
  // inode number; 0 where the file system keeps none.
  struct statx sx {};
  long long birth = 0;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0)
    birth = static_cast<long long>(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec;
  try {
    char head[160];
    std::snprintf(head, sizeof head, "published %llu %llu %lld %u %lld ", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                  static_cast<unsigned>(st.st_uid), birth);
    const std::string line = head + percent_encode(path) + "\n";
    (void)write_all(channel, line.data(), line.size());
  } catch (const std::bad_alloc&) {
    // The PDF is made; the application only misses where it went.
  }
}

}  // namespace vellumix
