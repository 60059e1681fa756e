#pragma once

// The backend's standard error as the scheduler reads it, with the
// backend's own progress lines and page count taken out: what is left is
// what a job says besides its progress (its one "ERROR:" line, or
// nothing). Only the exact forms the backend writes are taken out, so a
// command that spoke to the scheduler still shows.
#include <regex>
#include <sstream>
#include <string>

namespace vellumix::test {

inline bool is_progress_line(const std::string& line) {
  static const std::regex kProgress(
      "INFO: (Receiving the document|Converting [0-9]+ pages? to PDF|Converting the document to PDF|"
      "Copying the PDF document|Applying page options|PDF saved|PDF saved \\([0-9]+ pages?\\))|"
      "PAGE: total [0-9]+");
  return std::regex_match(line, kProgress);
}

inline std::string without_progress(const std::string& err) {
  std::string kept;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (lines.eof() && err.back() != '\n') {
      kept += line;  // an unfinished last line stays as it came
    } else if (!is_progress_line(line)) {
      kept += line + "\n";
    }
  }
  return kept;
}

}  // namespace vellumix::test
