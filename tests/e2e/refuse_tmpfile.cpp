// Preloaded into a backend to stand for a file system that refuses unnamed
// files (NFS, some FUSE and overlay file systems): every open with
// O_TMPFILE fails with EOPNOTSUPP, as the kernel answers there. <fcntl.h>
// stays out: its checked inline versions of open would clash with these.
#include <dlfcn.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdarg>

namespace {

constexpr int kCreate = 0100;             // O_CREAT
constexpr int kTmpFile = 020000000 | 0200000;  // O_TMPFILE (with O_DIRECTORY)
constexpr int kCurrentDirectory = -100;   // AT_FDCWD

using OpenAt = int (*)(int, const char*, int, ...);

int forward(const char* name, int dir_fd, const char* path, int flags, mode_t mode) {
  if ((flags & kTmpFile) == kTmpFile) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const auto real = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, name));
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return real(dir_fd, path, flags, mode);
}

mode_t mode_of(int flags, va_list args) {
  return (flags & kCreate) != 0 || (flags & kTmpFile) == kTmpFile ? va_arg(args, mode_t) : 0;
}

}  // namespace

#define VX_OPENAT(symbol, real_name)                          \
  extern "C" int symbol(int dir_fd, const char* path, int flags, ...) { \
    va_list args;                                             \
    va_start(args, flags);                                    \
    const mode_t mode = mode_of(flags, args);                 \
    va_end(args);                                             \
    return forward(real_name, dir_fd, path, flags, mode);     \
  }
#define VX_OPEN(symbol, real_name)                            \
  extern "C" int symbol(const char* path, int flags, ...) {   \
    va_list args;                                             \
    va_start(args, flags);                                    \
    const mode_t mode = mode_of(flags, args);                 \
    va_end(args);                                             \
    return forward(real_name, kCurrentDirectory, path, flags, mode); \
  }

VX_OPENAT(openat, "openat")
VX_OPENAT(openat64, "openat64")
VX_OPEN(open, "openat")
VX_OPEN(open64, "openat64")
