#include "base/directory_fd.h"

#include <fcntl.h>

namespace vellumix {

namespace {
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
}

// A path descriptor needs only search permission, as a lookup does, and
// serves fstat, mkdirat and openat.
UniqueFd open_directory(const char* path) {
  return UniqueFd(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
}

UniqueFd open_directory_at(int dir_fd, const char* name) {
  return UniqueFd(::openat(dir_fd, name, kDirectoryFlags | O_NOFOLLOW));
}

UniqueFd open_directory_nofollow(const char* path) { return open_directory_at(AT_FDCWD, path); }

}  // namespace vellumix
