#include <cups/backend.h>

#include "config/config_entries.h"
#include "config/config_file_path.h"
#include "config/config_sources.h"
#include "config/option_table.h"
#include "config/paths.h"
#include "support/job_log.h"

namespace vellumix {

void read_config_file(char** argv) {
  char path[kTextBufferSize];
  if (!config_file_path(cupsBackendDeviceURI(argv), path)) {
    write_log(LOG_ERROR, "Cannot open config: %s", path);
    return;
  }
  const std::optional<std::vector<ConfigEntry>> entries = read_config_entries(path);
  if (!entries) {
    write_log(LOG_ERROR, "Cannot open config: %s", path);
    return;
  }
  for (const ConfigEntry& entry : *entries) set_option(OPTSRC_CONFIG, entry.key.c_str(), entry.value.c_str());
}

}  // namespace vellumix
