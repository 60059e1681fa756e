#include "delivery/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vellumix {

OutputPlace output_place(const std::string& output_file) {
  const std::size_t slash = output_file.rfind('/');
  if (slash == std::string::npos) return {".", output_file};
  return {slash == 0 ? std::string("/") : output_file.substr(0, slash), output_file.substr(slash + 1)};
}

void remove_output_entry(int dir_fd, const char* name) { ::unlinkat(dir_fd, name, 0); }

UniqueFd create_output_file(int dir_fd, const char* name) {
  constexpr int kAttempts = 3;
  for (int attempt = 0;; ++attempt) {
    UniqueFd fd(::openat(dir_fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd || errno != EEXIST || attempt + 1 == kAttempts) return fd;
    remove_output_entry(dir_fd, name);
  }
}

bool remove_output_if_same(int dir_fd, const char* name, int fd) {
  struct stat open_file, named;
  if (::fstat(fd, &open_file) != 0 || ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (open_file.st_dev != named.st_dev || open_file.st_ino != named.st_ino) return false;
  return ::unlinkat(dir_fd, name, 0) == 0;
}

}  // namespace vellumix
