#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "config/paths.h"

namespace vellumix {

// One line of the document: at most 4095 bytes, the line end included when
// it has one, zero bytes allowed, followed by a terminator.
struct Line {
  char bytes[kTextBufferSize] = {};
  std::size_t length = 0;

  bool begins_with(std::string_view prefix) const {
    return length >= prefix.size() && std::memcmp(bytes, prefix.data(), prefix.size()) == 0;
  }
};

// The job's input stream read in large blocks, so that a line costs a scan
// and a copy rather than a library call per byte. Once the stream has ended
// or failed it stays so.
class DocumentInput {
 public:
  explicit DocumentInput(std::FILE* stream);

  // The bytes read but not yet taken; refills when empty. Empty at the end
  // of the input or after a read error.
  std::string_view pending();
  void take(std::size_t count) { pos_ += count; }
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kBlockSize = 128 * 1024;
  std::FILE* stream_;
  std::unique_ptr<char[]> block_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

// Reads the next line ended by LF, CR or FF (the end byte kept), or 4095
// bytes. False when the input ends before any byte (line untouched) or on a
// read error (line holds the bytes read so far, if any).
bool read_line_any_eol(Line& line, DocumentInput& input);

// The fgets-like read: the next line ended by LF (kept), or 4095 bytes.
// False as for read_line_any_eol.
bool read_line_traditional(Line& line, DocumentInput& input);

}  // namespace vellumix
