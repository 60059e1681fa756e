#pragma once

#include <string_view>

namespace vellumix {

// The lines of a text held whole, each without its '\n'. A last line that
// no '\n' ends is given too, and whole() tells it apart: a file cut short
// by a full disk or a kill ends that way.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : rest_(text) {}

  // The next line into line; false after the last.
  bool next(std::string_view& line) {
    if (rest_.empty()) return false;
    const std::size_t end = rest_.find('\n');
    whole_ = end != std::string_view::npos;
    const std::size_t taken = whole_ ? end + 1 : rest_.size();
    line = rest_.substr(0, whole_ ? end : rest_.size());
    rest_.remove_prefix(taken);
    return true;
  }

  // Whether the line next() gave last ended with '\n'.
  bool whole() const { return whole_; }

 private:
  std::string_view rest_;
  bool whole_ = false;
};

}  // namespace vellumix
