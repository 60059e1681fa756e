#include "intake/spool_file.h"

#include <fcntl.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/kernel_copy.h"
#include "support/cancellation.h"

namespace vellumix {
namespace {

// Writes first and then second, retrying short writes and EINTR. Returns
// false on error.
bool write_all_gathered(int fd, std::string_view first, std::string_view second) {
  iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                    {const_cast<char*>(second.data()), second.size()}};
  iovec* part = parts;
  int count = 2;
  while (count > 0) {
    if (part->iov_len == 0) {
      ++part;
      --count;
      continue;
    }
    const ssize_t n = ::writev(fd, part, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto done = static_cast<std::size_t>(n);
    while (count > 0 && done >= part->iov_len) {
      done -= part->iov_len;
      ++part;
      --count;
    }
    if (count > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + done;
      part->iov_len -= done;
    }
  }
  return true;
}

}  // namespace

UniqueFd create_spool_file(const char* path) {
  // A file of this name left by an earlier job may belong to another
  // account, which may still hold it open: it goes, and the new file is
  // the job's own.
  ::unlink(path);
  return UniqueFd(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

SpoolWriter::SpoolWriter(UniqueFd fd)
    : fd_(std::move(fd)), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

void SpoolWriter::write(std::string_view data) {
  release();
  if (data.size() > kBufferSize - used_) {
    flush();
    // A block as large as the buffer gains nothing from a copy.
    if (data.size() >= kBufferSize) {
      write_through(data);
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, data.data(), data.size());
  used_ += data.size();
}

void SpoolWriter::borrow(std::string_view data) {
  release();
  borrowed_ = data;
}

void SpoolWriter::release() {
  if (borrowed_.empty()) return;
  const std::string_view borrowed = std::exchange(borrowed_, {});
  if (failed_) {
    used_ = 0;
    return;
  }
  const std::size_t total = used_ + borrowed.size();
  const std::size_t keep = std::min<std::size_t>((written_ + total) % kAlign, total);
  const std::size_t out = total - keep;
  if (out <= used_) {
    // All that goes out now is buffered already (rare: a small borrow).
    write_through({buffer_.get(), out});
    std::memmove(buffer_.get(), buffer_.get() + out, used_ - out);
    used_ -= out;
    std::memcpy(buffer_.get() + used_, borrowed.data(), borrowed.size());
    used_ += borrowed.size();
    return;
  }
  // The buffered bytes and the borrowed ones in one call: the kernel then
  // fills each page at once rather than a page's start and its end apart.
  const std::size_t sent = out - used_;
  if (!write_all_gathered(fd_.get(), {buffer_.get(), used_}, borrowed.substr(0, sent))) fail();
  written_ += out;
  std::memcpy(buffer_.get(), borrowed.data() + sent, keep);
  used_ = keep;
}

void SpoolWriter::move_from(int in_fd) {
  if (failed_) return;
  release();
  flush();
  if (failed_) return;
  // As a read of the cancellable stream does: wait for data or the
  // cancellation, so that a quiet sender never holds up a cancelled job.
  written_ += move_in_kernel(in_fd, fd_.get(),
                             [](int fd) { return !job_cancelled() && wait_for_input(fd) != Wake::Cancelled; });
}

void SpoolWriter::close() {
  if (!fd_) return;
  release();
  flush();
  // A file system may report a failed write only when the file is closed.
  if (::close(fd_.release()) != 0 && error_ == 0) error_ = errno;
  failed_ = true;
}

void SpoolWriter::flush() {
  write_through({buffer_.get(), used_});
  used_ = 0;
}

void SpoolWriter::write_through(std::string_view data) {
  if (failed_ || data.empty()) return;
  if (!write_all(fd_.get(), data.data(), data.size())) fail();
  written_ += data.size();
}

void SpoolWriter::fail() {
  failed_ = true;
  error_ = errno != 0 ? errno : EIO;
}

}  // namespace vellumix
