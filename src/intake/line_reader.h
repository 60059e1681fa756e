#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "config/paths.h"

namespace vellumix {

class DocumentInput;

// One line of the document: at most 4095 bytes, the line end included when
// it has one, zero bytes allowed. A line that lies whole in the input's
// block is used where it lies (a copy per line costs more than the scan);
// it is moved into the line's own buffer before that block is refilled.
class Line {
 public:
  Line() = default;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  std::string_view bytes() const { return {data_, length_}; }
  std::size_t length() const { return length_; }
  // True while the bytes lie in the input's block, valid until it refills.
  bool lies_in_input() const { return data_ != own_; }
  bool begins_with(std::string_view prefix) const {
    return length_ >= prefix.size() && std::memcmp(data_, prefix.data(), prefix.size()) == 0;
  }
  // The line as zero-terminated text (it ends early at a zero byte).
  const char* text();

 private:
  template <std::size_t (*FindEnd)(std::string_view)>
  friend bool read_line(Line& line, DocumentInput& input);
  void keep_own_copy();

  char own_[kTextBufferSize] = {};
  const char* data_ = own_;
  std::size_t length_ = 0;
};

// The job's input stream read in large blocks, unbuffered by stdio. Once
// the stream has ended or failed it stays so.
class DocumentInput {
 public:
  explicit DocumentInput(std::FILE* stream);

  // The bytes read but not yet taken; refills when empty. Empty at the end
  // of the input or after a read error.
  std::string_view pending() {
    if (pos_ == end_) refill();
    return {block_ + pos_, end_ - pos_};
  }
  // The bytes read but not yet taken, without a refill.
  std::string_view buffered() const { return {block_ + pos_, end_ - pos_}; }
  void take(std::size_t count) { pos_ += count; }
  bool exhausted() const { return pos_ == end_; }
  bool failed() const { return failed_; }
  // True once a read has met the end of the input or an error.
  bool finished() const { return ended_ || failed_; }
  // The stream's descriptor (-1 when it has none). Nothing is read ahead
  // of the block from a stream that has one, so once the block is taken,
  // the descriptor's offset is where the document goes on.
  int descriptor() const;
  // Runs before the block is overwritten, for whoever still holds views
  // into it.
  void before_refill(std::function<void()> hook) { before_refill_ = std::move(hook); }

 private:
  void refill();

  static constexpr std::size_t kBlockSize = 128 * 1024;
  // The block begins on a page boundary, so that its bytes lie at the same
  // offsets within a page as in the input file and the spool file: the
  // kernel's copies to and from the page cache then run at full speed (a
  // skew of a few bytes halves their speed on some processors).
  static constexpr std::size_t kPageSize = 4096;
  std::FILE* stream_;
  std::unique_ptr<char[]> storage_;  // the block and the room to align it
  char* block_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  bool direct_ = false;  // read past stdio (see the constructor)
  std::function<void()> before_refill_;
};

// Reads the next line ended by LF, CR or FF (the end byte kept), or 4095
// bytes. False when the input ends before any byte (line untouched) or on a
// read error (line holds the bytes read so far, if any).
bool read_line_any_eol(Line& line, DocumentInput& input);

// The fgets-like read: the next line ended by LF (kept), or 4095 bytes.
// False as for read_line_any_eol.
bool read_line_traditional(Line& line, DocumentInput& input);

}  // namespace vellumix
