#pragma once

// The pipe on which a backend run reports the PDF it published (one line,
// written by the backend's conversion once the PDF is whole).
#include <sys/types.h>

#include <optional>
#include <string>

#include "base/unique_fd.h"

namespace vellumix::printer_app {

// The descriptor number the backend finds the pipe on, named in its
// environment; above CUPS's back and side channels (3 and 4), which the
// backend's conversion closes.
inline constexpr int kPublishedChannelFd = 5;

struct PublishedFile {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  uid_t owner = 0;
  long long birth_ns = 0;  // birth time; 0 where the file system keeps none
  std::string path;  // absolute
};

// "published DEVICE INODE SIZE UID BIRTH PATH" (no line end), PATH %XX-encoded
// and absolute; nothing for any other line.
std::optional<PublishedFile> parse_published_line(const std::string& line);

class PublishedChannel {
 public:
  // Both ends close-on-exec; false (errno set) when no pipe could be had.
  bool open();
  int write_end() const { return write_.get(); }
  void close_write_end() { write_.reset(); }
  // After the backend ended: the last report it wrote, if any. Never
  // blocks; reads at most a few kilobytes.
  std::optional<PublishedFile> take_report();

 private:
  UniqueFd read_;
  UniqueFd write_;
};

}  // namespace vellumix::printer_app
