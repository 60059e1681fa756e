#include "intake/line_reader.h"

namespace vellumix {
namespace {

// Offset of the first line end in data, or data.size() when none.
std::size_t find_lf(std::string_view data) {
  const void* hit = std::memchr(data.data(), '\n', data.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data.data()) : data.size();
}

std::size_t find_any_eol(std::string_view data) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    // One compare rules out nearly every byte before the exact tests.
    if (static_cast<unsigned char>(c) <= '\r' && (c == '\n' || c == '\r' || c == '\f')) return i;
  }
  return data.size();
}

template <std::size_t (*FindEnd)(std::string_view)>
bool read_line(Line& line, DocumentInput& input) {
  std::size_t stored = 0;
  while (stored < kMaxText) {
    std::string_view data = input.pending();
    if (data.empty()) {
      if (stored == 0) return false;  // nothing read: the line stays as it was
      line.bytes[stored] = '\0';
      line.length = stored;
      return !input.failed();  // the bytes of an unfinished line stay on error
    }
    data = data.substr(0, kMaxText - stored);
    const std::size_t end = FindEnd(data);
    const std::size_t count = end < data.size() ? end + 1 : data.size();
    std::memcpy(line.bytes + stored, data.data(), count);
    input.take(count);
    stored += count;
    if (end < data.size()) break;
  }
  line.bytes[stored] = '\0';
  line.length = stored;
  return true;
}

}  // namespace

DocumentInput::DocumentInput(std::FILE* stream)
    : stream_(stream), block_(std::make_unique_for_overwrite<char[]>(kBlockSize)) {}

std::string_view DocumentInput::pending() {
  if (pos_ == end_ && !ended_ && !failed_) {
    pos_ = 0;
    end_ = std::fread(block_.get(), 1, kBlockSize, stream_);
    if (end_ < kBlockSize) {
      failed_ = std::ferror(stream_) != 0;
      ended_ = !failed_;
    }
  }
  return {block_.get() + pos_, end_ - pos_};
}

bool read_line_any_eol(Line& line, DocumentInput& input) { return read_line<find_any_eol>(line, input); }

bool read_line_traditional(Line& line, DocumentInput& input) { return read_line<find_lf>(line, input); }

}  // namespace vellumix
