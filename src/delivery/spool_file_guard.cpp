/*
 * Unlinks a job's spool file unless the guard has reached Kept; remove_after_job() enters that
 * state before its own attempt, so the destructor does not try again even when that attempt fails.
 */
#include "delivery/spool_file_guard.h"

#include <unistd.h>

#include <cerrno>

#include "support/job_log.h"

namespace vellumix {

SpoolFileGuard::~SpoolFileGuard() {
  if (state_ == State::Kept) return;
  // While Pending the file may not exist yet, so ENOENT passes silently; once Made, a missing file
  // is logged too.
  if (::unlink(path_.c_str()) != 0 && (state_ == State::Made || errno != ENOENT)) {
    write_log(LOG_ERROR, "failed to unlink spoolfile during clean-up: %s", path_.c_str());
  }
}

void SpoolFileGuard::remove_after_job() {
  state_ = State::Kept;
  if (::unlink(path_.c_str()) != 0) {
    write_log(LOG_ERROR, "failed to unlink spoolfile: %s (non fatal)", path_.c_str());
  } else {
    write_log(LOG_DEBUG, "spoolfile unlinked: %s", path_.c_str());
  }
}

}  // namespace vellumix
