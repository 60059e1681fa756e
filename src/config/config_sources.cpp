#include "config/config_sources.h"

namespace vellumix {

// Placeholder until the configuration sources land.
void load_configuration(char**) {}
void read_config_file(char**) {}
void apply_ppd_defaults() {}
void apply_job_options(const char*) {}

}  // namespace vellumix
