// The PPD interface is deprecated in libcups 2.x but is the only way to read
// a queue's declared default choices; the warning is silenced for this file
// alone.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <cstdlib>

#include "config/config_sources.h"
#include "config/option_table.h"
#include "support/job_log.h"
#include "support/unique_ppd.h"

namespace vellumix {

void apply_ppd_defaults() {
  const char* ppd_path = std::getenv("PPD");
  if (ppd_path == nullptr) {
    write_log(LOG_ERROR, "Could not retrieve PPD name");
    return;
  }
  UniquePpd ppd(ppdOpenFile(ppd_path));
  if (!ppd) {
    write_log(LOG_ERROR, "Could not open PPD file: %s", ppd_path);
    return;
  }
  ppdMarkDefaults(ppd.get());
  // The declared default, not whatever is marked: the PPD file's own word.
  for (ppd_option_t* option = ppdFirstOption(ppd.get()); option != nullptr; option = ppdNextOption(ppd.get())) {
    set_option(OPTSRC_PPD, option->keyword, option->defchoice);
  }
}

}  // namespace vellumix
