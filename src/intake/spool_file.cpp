#include "intake/spool_file.h"

#include <fcntl.h>

#include <cstring>

namespace vellumix {

UniqueFd create_spool_file(const char* path) {
  return UniqueFd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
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

void SpoolWriter::write_borrowed(std::string_view data) {
  if (!borrowed_.empty() && borrowed_.data() + borrowed_.size() == data.data()) {
    borrowed_ = {borrowed_.data(), borrowed_.size() + data.size()};
    return;
  }
  release();
  borrowed_ = data;
}

void SpoolWriter::release() {
  if (borrowed_.empty()) return;
  flush();
  write_through(borrowed_);
  borrowed_ = {};
}

void SpoolWriter::close() {
  if (!fd_) return;
  release();
  flush();
  fd_.reset();
  failed_ = true;
}

void SpoolWriter::flush() {
  write_through({buffer_.get(), used_});
  used_ = 0;
}

void SpoolWriter::write_through(std::string_view data) {
  if (failed_ || data.empty()) return;
  if (!write_all(fd_.get(), data.data(), data.size())) failed_ = true;
}

}  // namespace vellumix
