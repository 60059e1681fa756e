#pragma once

#include "delivery/job_request.h"

namespace vellumix {

// The job of the scheduler's arguments "job-id user title copies options
// [file]" (argc 6 or 7, argv[0] the device URI).
JobRequest read_job_arguments(int argc, char** argv);

}  // namespace vellumix
