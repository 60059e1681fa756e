#pragma once

#include <cups/cups.h>

#include <algorithm>

namespace vellumix {

// Owns the list that cupsParseOptions makes of an option string as the
// scheduler passes it (null: no options).
class CupsOptions {
 public:
  explicit CupsOptions(const char* text) : count_(cupsParseOptions(text ? text : "", 0, &options_)) {}
  ~CupsOptions() { cupsFreeOptions(count_, options_); }
  CupsOptions(const CupsOptions&) = delete;
  CupsOptions& operator=(const CupsOptions&) = delete;

  // Names match without regard to case, as in every CUPS filter.
  const char* get(const char* name) const { return cupsGetOption(name, count_, options_); }
  // libcups hands the pairs sorted by name.
  cups_option_t* begin() const { return options_; }
  cups_option_t* end() const { return options_ + std::max(count_, 0); }

 private:
  cups_option_t* options_ = nullptr;
  int count_;
};

}  // namespace vellumix
