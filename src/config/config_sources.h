#pragma once

namespace vellumix {

// Fills the option table for a job: the configuration file that the device
// URI selects (argv is what libcups reads it from), then the PPD's default
// choices, then the job's options, each with its source bit. Nothing here
// ends the job.
void load_configuration(char** argv, const char* job_options);

void read_config_file(char** argv);
void apply_ppd_defaults();
void apply_job_options(const char* options);

}  // namespace vellumix
