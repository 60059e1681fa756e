#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/unique_fd.h"

namespace vellumix::printer_app {

// A stretch of a file: where data on its way into a PDF was put.
struct FileRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// An unnamed file (gone when closed) that data is appended to.
class PdfTempFile {
 public:
  // dir empty: $TMPDIR, else /tmp.
  bool open(const std::string& dir, std::string& error);
  int fd() const { return fd_.get(); }
  std::uint64_t size() const { return size_; }
  bool append(const void* data, std::size_t size, std::string& error);

 private:
  UniqueFd fd_;
  std::uint64_t size_ = 0;
};

}  // namespace vellumix::printer_app
