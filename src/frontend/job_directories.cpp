/*
 * Makes the configured log and spool directories when they are missing. An existing directory is
 * accepted as it is, its mode and group untouched. Failing to make one or to set its mode returns
 * false, which ends the job in its driver.
 */
#include "frontend/job_directories.h"

#include "config/option_table.h"
#include "delivery/directory.h"
#include "support/job_log.h"

namespace vellumix {

bool prepare_log_directory() {
  char* log_dir = option_text_mut(Opt::Log);
  if (is_directory(log_dir)) return true;
  // No log is open yet: these lines only give the scheduler its message.
  if (make_directory_path(log_dir, true) != 0) {
    write_log(LOG_ERROR, "failed to create log directory: %s", log_dir);
    return false;
  }
  if (change_directory_mode(log_dir, 0700) != 0) {
    write_log(LOG_ERROR, "failed to set mode on log directory: %s", log_dir);
    return false;
  }
  return true;
}

bool prepare_spool_directory(std::optional<gid_t> job_group) {
  char* spool = option_text_mut(Opt::Spool);
  if (is_directory(spool)) return true;
  if (make_directory_path(spool, false) != 0) {
    write_log(LOG_ERROR, "failed to create spool directory: %s", spool);
    return false;
  }
  if (change_directory_mode(spool, 0751) != 0) {
    write_log(LOG_ERROR, "failed to set mode on spool directory: %s", spool);
    return false;
  }
  // The user id -1 leaves the owner unchanged. Without a job group no change is tried, but the
  // same line is logged, and the job goes on either way.
  if (!job_group || change_directory_owner(spool, static_cast<uid_t>(-1), *job_group) != 0) {
    write_log(LOG_ERROR, "failed to set group id %s on spool directory: %s (non fatal)", option_text(Opt::Grp),
              spool);
  }
  write_log(LOG_STATUS, "spool directory created: %s", spool);
  return true;
}

}  // namespace vellumix
