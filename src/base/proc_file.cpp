/*
 * Reads small kernel files and the link to the running program, giving an empty result instead of
 * an error.
 */
#include "base/proc_file.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/unique_fd.h"

namespace vellumix {

std::string read_proc_file(const char* path) {
  const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  std::string text;
  if (!fd) return text;
  char buffer[4096];
  // Reading goes on until read returns 0, as files in /proc commonly report a size of 0.
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

std::optional<long long> read_proc_number(const char* path) {
  const std::string text = read_proc_file(path);
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // "4194304\n" gives 4194304; an empty text, a 0 or an overflow gives nothing.
  if (end == text.c_str() || errno != 0 || value <= 0) return std::nullopt;
  return value;
}

std::string own_program_path() {
  char path[PATH_MAX];
  // readlink adds no terminator, so n alone sets the length.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace vellumix
