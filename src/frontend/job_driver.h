#pragma once

namespace vellumix {

// Job mode: runs every step of one print job in order and returns the exit
// status, 0 (done, also for a refused anonymous job or a failed conversion)
// or 5 (cancel the job).
int run_job(int argc, char** argv);

}  // namespace vellumix
