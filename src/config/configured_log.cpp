#include "config/configured_log.h"

#include "config/option_table.h"
#include "support/job_log.h"

namespace vellumix {

void open_job_log() {
  open_log_file(option_text(Opt::Log), [] { return option_int(Opt::LogType); });
}

}  // namespace vellumix
