#include <cups/cups.h>

#include <algorithm>
#include <cstring>

#include "config/config_sources.h"
#include "config/option_table.h"

namespace vellumix {
namespace {

// Owns the list that cupsParseOptions returns.
class ParsedOptions {
 public:
  explicit ParsedOptions(const char* text) : count_(cupsParseOptions(text, 0, &options_)) {}
  ~ParsedOptions() { cupsFreeOptions(count_, options_); }
  ParsedOptions(const ParsedOptions&) = delete;
  ParsedOptions& operator=(const ParsedOptions&) = delete;

  cups_option_t* begin() const { return options_; }
  cups_option_t* end() const { return options_ + std::max(count_, 0); }

 private:
  cups_option_t* options_ = nullptr;
  int count_;
};

}  // namespace

// Job option values cannot hold blanks through every client, so "_" stands
// for one. libcups hands the pairs sorted by name; that order is kept.
void apply_job_options(const char* options) {
  ParsedOptions parsed(options);
  for (cups_option_t& option : parsed) {
    std::replace(option.value, option.value + std::strlen(option.value), '_', ' ');
    set_option(OPTSRC_JOB, option.name, option.value);
  }
}

}  // namespace vellumix
