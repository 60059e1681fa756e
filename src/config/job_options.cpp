#include <algorithm>
#include <cstring>

#include "config/config_sources.h"
#include "config/option_table.h"
#include "support/cups_options.h"

namespace vellumix {

// Job option values cannot hold blanks through every client, so "_" stands
// for one. libcups hands the pairs sorted by name; that order is kept.
void apply_job_options(const char* options) {
  const CupsOptions parsed(options);
  for (cups_option_t& option : parsed) {
    std::replace(option.value, option.value + std::strlen(option.value), '_', ' ');
    set_option(OPTSRC_JOB, option.name, option.value);
  }
}

}  // namespace vellumix
