#include "frontend/job_driver.h"

namespace vellumix {

// The job steps arrive with the delivery code.
int run_job(int, char**) { return 5; }

}  // namespace vellumix
