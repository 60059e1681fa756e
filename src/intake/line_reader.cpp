#include "intake/line_reader.h"

#include <bit>
#include <cstdint>

#include "support/cancellable_stream.h"

namespace vellumix {

namespace {

// Offset of the first line end in data, or data.size() when none.
std::size_t find_lf(std::string_view data) {
  const void* hit = std::memchr(data.data(), '\n', data.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data.data()) : data.size();
}

// Eight bytes at a time: the classic zero-byte test, applied to the word
// XORed with each end byte, marks the high bit of every matching byte; the
// lowest mark is exact, so on a little-endian machine it gives the offset.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

constexpr std::uint64_t zero_byte_marks(std::uint64_t v) { return (v - kOnes) & ~v & kHighs; }

bool is_eol(char c) { return c == '\n' || c == '\r' || c == '\f'; }

std::size_t find_any_eol(std::string_view data) {
  std::size_t i = 0;
  for (; i + 8 <= data.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data.data() + i, sizeof word);
    const std::uint64_t marks = zero_byte_marks(word ^ ('\n' * kOnes)) | zero_byte_marks(word ^ ('\r' * kOnes)) |
                                zero_byte_marks(word ^ ('\f' * kOnes));
    if (marks == 0) continue;
    if constexpr (std::endian::native == std::endian::little) return i + std::countr_zero(marks) / 8;
    break;
  }
  for (; i < data.size(); ++i) {
    if (is_eol(data[i])) return i;
  }
  return data.size();
}

}  // namespace

const char* Line::text() {
  keep_own_copy();
  own_[length_] = '\0';
  return own_;
}

void Line::keep_own_copy() {
  if (data_ == own_) return;
  std::memmove(own_, data_, length_);
  data_ = own_;
}

template <std::size_t (*FindEnd)(std::string_view)>
bool read_line(Line& line, DocumentInput& input) {
  if (input.exhausted()) line.keep_own_copy();  // the refill below overwrites the block
  std::string_view data = input.pending();
  if (data.empty()) return false;  // nothing read: the line stays as it was

  // Usually the whole line lies in the block.
  std::string_view head = data.substr(0, kMaxText);
  std::size_t end = FindEnd(head);
  if (end < head.size() || head.size() == kMaxText) {
    const std::size_t count = end < head.size() ? end + 1 : head.size();
    line.data_ = data.data();
    line.length_ = count;
    input.take(count);
    return true;
  }

  // The line runs past the block: gather it in the line's own buffer.
  std::size_t stored = 0;
  bool ran_out = false;
  while (stored < kMaxText) {
    data = input.pending();
    if (data.empty()) {
      ran_out = true;
      break;
    }
    head = data.substr(0, kMaxText - stored);
    end = FindEnd(head);
    const std::size_t count = end < head.size() ? end + 1 : head.size();
    std::memcpy(line.own_ + stored, head.data(), count);
    input.take(count);
    stored += count;
    if (end < head.size()) break;
  }
  line.data_ = line.own_;
  line.length_ = stored;
  line.own_[stored] = '\0';
  // On a read error the bytes of the unfinished line stay, but no line is
  // delivered.
  return !(ran_out && input.failed());
}

namespace {

// The first address in storage that is a multiple of page.
char* first_page_boundary(char* storage, std::size_t page) {
  return storage + (page - reinterpret_cast<std::uintptr_t>(storage) % page) % page;
}

}  // namespace

DocumentInput::DocumentInput(std::FILE* stream)
    : stream_(stream),
      storage_(std::make_unique_for_overwrite<char[]>(kBlockSize + kPageSize - 1)),
      block_(first_page_boundary(storage_.get(), kPageSize)) {
  // Every read asks for a whole block, which stdio reads straight into a
  // file's block; unbuffered, stdio also reads nothing ahead of it. A
  // cancellable stream is read past stdio, which would copy every byte
  // through its buffer.
  std::size_t count;
  bool failed;
  direct_ = read_cancellable(stream_, block_, 0, count, failed);
  if (!direct_ && ::fileno(stream_) >= 0) std::setvbuf(stream_, nullptr, _IONBF, 0);
}

int DocumentInput::descriptor() const { return stream_descriptor(stream_); }

void DocumentInput::refill() {
  if (ended_ || failed_) return;
  if (before_refill_) before_refill_();
  pos_ = 0;
  bool failed = false;
  if (direct_) {
    read_cancellable(stream_, block_, kBlockSize, end_, failed);
  } else {
    end_ = std::fread(block_, 1, kBlockSize, stream_);
    failed = end_ < kBlockSize && std::ferror(stream_) != 0;
  }
  if (end_ < kBlockSize) {
    failed_ = failed;
    ended_ = !failed_;
  }
}

bool read_line_any_eol(Line& line, DocumentInput& input) { return read_line<find_any_eol>(line, input); }

bool read_line_traditional(Line& line, DocumentInput& input) { return read_line<find_lf>(line, input); }

}  // namespace vellumix
