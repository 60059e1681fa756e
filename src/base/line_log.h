#pragma once

// A file of lines that grows by one flushed line at a time and is made
// short by a whole rewrite: what changed costs one append, and a kill
// leaves at most a last line cut short, which is no line.
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace vellumix {

class LineLog {
 public:
  // Reads path's whole lines into lines (absent: none) and opens it to
  // add to. A last line that a kill cut short is dropped from the file, so
  // that the next line does not join it. False with error set otherwise.
  bool open(const std::string& path, std::vector<std::string>& lines, std::string& error);
  // line (no line end) added and flushed to disk; on failure nothing of it
  // stays in the file.
  bool append(std::string_view line, std::string& error);
  // The file replaced, whole, by these lines.
  bool rewrite(const std::vector<std::string>& lines, std::string& error);
  // The lines in the file now.
  std::size_t size() const { return lines_; }
  const std::string& path() const { return path_; }

 private:
  bool reopen(std::string& error);

  std::string path_;
  UniqueFd file_;
  std::size_t lines_ = 0;
};

}  // namespace vellumix
