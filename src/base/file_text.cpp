/*
 * Both readers append to a string through one loop and differ only in buffer size and limit.
 */
#include "base/file_text.h"

#include <unistd.h>

#include <cerrno>

namespace vellumix {

namespace {

template <std::size_t kBuffer>
int read_while(int fd, std::string& text, std::size_t most) {
  char buffer[kBuffer];
  // With most at 5000 and text empty, two full reads of 4096 bytes end the loop at 8192.
  while (text.size() < most) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return 0;
}

}  // namespace

int read_to_end(int fd, std::string& text) { return read_while<65536>(fd, text, std::string::npos); }

int read_up_to(int fd, std::string& text, std::size_t most) { return read_while<4096>(fd, text, most); }

}  // namespace vellumix
