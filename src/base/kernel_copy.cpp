#include "base/kernel_copy.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vellumix {
namespace {

// Large enough that the calls cost nothing next to the bytes, small enough
// that a cancellation is seen between them.
constexpr std::size_t kChunk = 16 * 1024 * 1024;

// Errors that say the kernel cannot do this kind of copy for these files;
// another kind may still work.
bool unsupported(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF;
}

std::uint64_t move_file(int in, int out) {
  std::uint64_t moved = 0;
  bool use_sendfile = false;
  for (;;) {
    const ssize_t n = use_sendfile ? ::sendfile(out, in, nullptr, kChunk)
                                   : ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
    if (n > 0) {
      moved += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) return moved;
    if (!use_sendfile && moved == 0 && unsupported(errno)) {
      use_sendfile = true;
      continue;
    }
    return moved;
  }
}

std::uint64_t move_pipe(int in, int out, WaitForData wait_for_data) {
  std::uint64_t moved = 0;
  for (;;) {
    if (!wait_for_data(in)) return moved;
    const ssize_t n = ::splice(in, nullptr, out, nullptr, kChunk, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (n > 0) {
      moved += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) return moved;
    if (errno == EAGAIN || errno == EINTR) continue;
    return moved;
  }
}

}  // namespace

std::uint64_t move_in_kernel(int in, int out, WaitForData wait_for_data) {
  struct stat st;
  if (in < 0 || out < 0 || ::fstat(in, &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return move_file(in, out);
  if (S_ISFIFO(st.st_mode)) return move_pipe(in, out, wait_for_data);
  return 0;
}

}  // namespace vellumix
