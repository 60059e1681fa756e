#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/unique_fd.h"

namespace vellumix {

// Creates the spool file for writing as a new file: any file of that name
// is removed first, and the new one is made exclusively, without following
// a symbolic link, under the caller's file-creation mask. Returns an
// invalid descriptor on failure, errno set.
UniqueFd create_spool_file(const char* path);

// Buffered writes to the spool file. After the first failed write nothing
// more is written, so the file never has a gap in its middle; error() tells
// of it once the writer is closed.
class SpoolWriter {
 public:
  explicit SpoolWriter(UniqueFd fd);
  SpoolWriter(const SpoolWriter&) = delete;
  SpoolWriter& operator=(const SpoolWriter&) = delete;
  ~SpoolWriter() { close(); }

  // Copies data into the buffer.
  void write(std::string_view data);
  // Takes data without a copy: it must stay unchanged until release().
  // Views that follow each other in memory go out in one write.
  // Inline: a PostScript document calls it once per line.
  void write_borrowed(std::string_view data) {
    if (!borrowed_.empty() && borrowed_.data() + borrowed_.size() == data.data()) {
      borrowed_ = {borrowed_.data(), borrowed_.size() + data.size()};
      return;
    }
    borrow(data);
  }
  // Writes out what is borrowed; call before that memory changes.
  void release();
  // Appends what in_fd holds from its offset on, moved inside the kernel
  // where the two files allow it, after what was written before. May stop
  // anywhere before the input's end (in_fd's offset then says where): the
  // caller goes on with write(), whose failures stop the writer as ever.
  void move_from(int in_fd);
  // Flushes and closes; later writes are dropped.
  void close();
  // The error number of the first failed write or of the closing; 0 when
  // every byte reached the file.
  int error() const { return error_; }

 private:
  // Writes out what was borrowed before and borrows data instead.
  void borrow(std::string_view data);
  void flush();
  void write_through(std::string_view data);
  void fail();

  // Writes of borrowed bytes end where the file's offset is a multiple of
  // kAlign; what lies behind waits in the buffer. The kernel then fills
  // whole runs of pages at once, in large pieces of its page cache, which
  // also makes removing the file cheaper.
  static constexpr std::size_t kAlign = 128 * 1024;
  static constexpr std::size_t kBufferSize = 2 * kAlign;
  UniqueFd fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;  // the file's offset
  std::string_view borrowed_;  // goes out after the buffer's bytes
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace vellumix
