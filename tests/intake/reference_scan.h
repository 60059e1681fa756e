#pragma once

// The document scan done the plain way, for holding the intake's fast
// paths against: one line at a time, each line looked at whole, nothing
// skipped. Test code only; shared by the unit tests and the fuzz targets.

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "config/paths.h"

namespace vellumix::test {

// Lines as a plain read gives them: up to and including the first line end
// (LF; with any_eol also CR and FF), at most 4095 bytes. When the input
// ends in a read error, a last line that is still unfinished (no line end,
// fewer than 4095 bytes) is not delivered.
class ReferenceLines {
 public:
  ReferenceLines(std::string_view data, bool any_eol, bool read_error = false)
      : data_(data), any_eol_(any_eol), read_error_(read_error) {}

  std::optional<std::string_view> next() {
    if (pos_ == data_.size()) return std::nullopt;
    std::string_view line = data_.substr(pos_, kMaxText);
    std::size_t end = line.size();
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (ends_line(line[i])) {
        end = i + 1;
        break;
      }
    }
    if (read_error_ && pos_ + end == data_.size() && end < kMaxText && !ends_line(line[end - 1])) {
      unfinished_ = line;
      return std::nullopt;
    }
    line = line.substr(0, end);
    pos_ += end;
    return line;
  }
  std::string_view rest() const { return data_.substr(pos_); }
  std::string_view unfinished() const { return unfinished_; }

 private:
  bool ends_line(char c) const { return c == '\n' || (any_eol_ && (c == '\r' || c == '\f')); }

  std::string_view data_;
  bool any_eol_;
  bool read_error_;
  std::size_t pos_ = 0;
  std::string_view unfinished_;
};

struct ReferenceScan {
  std::string spool;     // the spool file's bytes
  std::string ps_title;  // what the scan leaves for the title selection
  bool pdf = false;
};

// The title of a "%%Title:" line: after the mark and any white space, up to
// the first zero byte, line end kept; empty when nothing is left.
inline std::string reference_title(std::string_view line) {
  if (!line.starts_with("%%Title:")) return {};
  line.remove_prefix(8);
  while (!line.empty() && std::strchr(" \t\n\r\f\v", line.front()) != nullptr && line.front() != '\0')
    line.remove_prefix(1);
  return std::string(line.substr(0, line.find('\0')));
}

// Lines before the start line are dropped (the last one read stays when no
// start line comes); a PDF is copied whole from its start line on; a
// PostScript document line by line up to its own "%%EOF", where each
// embedded "%!" document must first end with its own. The title is the
// first title line of the outer document; every other line the outer
// document looks at while it has none clears it, and a "%!PS-Adobe" CR
// line lets a later title line in again.
inline ReferenceScan reference_scan(std::string_view document, bool any_eol, bool read_error = false) {
  ReferenceScan result;
  ReferenceLines lines(document, any_eol, read_error);
  std::string_view first;
  bool found = false;
  while (auto line = lines.next()) {
    first = *line;
    if (first.starts_with("%PDF")) {
      result.pdf = found = true;
      break;
    }
    if (first.starts_with("%!") && !first.starts_with("%!PS-AdobeFont")) {
      found = true;
      break;
    }
  }
  if (!found && !lines.unfinished().empty()) first = lines.unfinished();
  result.spool = first;
  if (result.pdf) {
    result.spool += lines.rest();
    return result;
  }
  int level = 0;
  bool have_title = false;
  while (auto line = lines.next()) {
    result.spool += *line;
    if (level == 0 && !have_title) {
      result.ps_title = reference_title(*line);
      have_title = !result.ps_title.empty();
    }
    if (line->starts_with("%!PS-Adobe\r")) {
      have_title = false;
    } else if (line->starts_with("%!")) {
      ++level;
    } else if (line->starts_with("%%EOF")) {
      if (level == 0) break;
      --level;
    }
  }
  return result;
}

}  // namespace vellumix::test
