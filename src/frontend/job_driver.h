#pragma once

namespace vellumix {

// Job mode: runs every step of one print job in order and returns the exit
// status, 0 when its PDF was made, or 5 (cancel the job); a job that ends
// with 5 for another reason than its cancellation or a lack of memory
// writes that reason as one "ERROR: " line on standard error.
int run_job(int argc, char** argv);

}  // namespace vellumix
