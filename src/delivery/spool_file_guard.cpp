#include "delivery/spool_file_guard.h"

#include <unistd.h>

#include "support/job_log.h"

namespace vellumix {

SpoolFileGuard::~SpoolFileGuard() {
  if (armed_ && ::unlink(path_.c_str()) != 0) {
    write_log(LOG_ERROR, "failed to unlink spoolfile during clean-up: %s", path_.c_str());
  }
}

void SpoolFileGuard::remove_after_job() {
  armed_ = false;
  if (::unlink(path_.c_str()) != 0) {
    write_log(LOG_ERROR, "failed to unlink spoolfile: %s (non fatal)", path_.c_str());
  } else {
    write_log(LOG_DEBUG, "spoolfile unlinked: %s", path_.c_str());
  }
}

}  // namespace vellumix
