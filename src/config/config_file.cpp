#include <cups/backend.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "base/unique_file.h"
#include "config/config_file_path.h"
#include "config/config_sources.h"
#include "config/option_table.h"
#include "config/paths.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

// One line as fgets returns it: key, blanks, value up to the first CR or LF.
void apply_config_line(const char* line) {
  char key[kTextBufferSize] = "";
  char value[kTextBufferSize] = "";
  if (std::sscanf(line, "%4095s %4095[^\r\n]", key, value) < 1 || key[0] == '#') return;
  set_option(OPTSRC_CONFIG, key, value);
}

}  // namespace

void read_config_file(char** argv) {
  char path[kTextBufferSize];
  if (!config_file_path(cupsBackendDeviceURI(argv), path)) {
    write_log(LOG_ERROR, "Cannot open config: %s", path);
    return;
  }
  struct stat st;
  UniqueFile file;
  if (::stat(path, &st) == 0 && S_ISREG(st.st_mode)) file.reset(std::fopen(path, "re"));
  if (!file) {
    write_log(LOG_ERROR, "Cannot open config: %s", path);
    return;
  }
  char line[kTextBufferSize];
  while (std::fgets(line, sizeof line, file.get()) != nullptr) apply_config_line(line);
}

}  // namespace vellumix
