#pragma once

// The pages a backend reports on its standard error, counted as the CUPS
// scheduler counts them for its page accounting.
#include <string>

namespace vellumix::printer_app {

class BackendPageCount {
 public:
  // Takes one line (no line end): "PAGE: total N" makes N the count,
  // "PAGE: PAGE COPIES" adds COPIES (1 without them). False for any other
  // line, and for a PAGE line without a usable number, which counts nothing.
  bool take(const std::string& line);

  // The count so far; -1 while no page was reported.
  int pages() const { return pages_; }

 private:
  int pages_ = -1;
};

}  // namespace vellumix::printer_app
