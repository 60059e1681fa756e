#include "config/config_sources.h"

namespace vellumix {

// The order is the precedence: each later source overwrites what an earlier
// one set, where the option's source gate lets it.
void load_configuration(char** argv, const char* job_options) {
  read_config_file(argv);
  apply_ppd_defaults();
  apply_job_options(job_options);
}

}  // namespace vellumix
