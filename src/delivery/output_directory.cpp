#include "delivery/output_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "config/option_table.h"
#include "delivery/account_directory_path.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

// The mode of a new output directory. The anonymous directory is shared by
// every job without an account: where others may write it, the sticky bit
// keeps them from removing or renaming each other's files, as in /tmp.
mode_t directory_mode(bool anonymous, mode_t mask) {
  mode_t mode = 0777 & ~mask;
  if (anonymous && (mode & (S_IWGRP | S_IWOTH)) != 0) mode |= S_ISVTX;
  return mode;
}

bool make_and_own(std::string& directory, const UserRecord& account, const std::vector<gid_t>& groups,
                  UniqueFd* place) {
  // Counts as anonymous by name, whichever way the account was found.
  const bool anonymous = account.name == option_text(Opt::AnonUser);
  const char* kind = anonymous ? "anonymous" : "user";
  const auto mask = static_cast<mode_t>(option_int(anonymous ? Opt::AnonUmask : Opt::UserUMask));

  AccountDirectory made;
  if (!make_account_directory_path(directory, PathAccount{account.uid, account.gid, groups, account.home}, made)) {
    write_log(LOG_ERROR, "failed to create %s output directory: %s", kind, directory.c_str());
    return false;
  }
  // Above the scheduler's channels 3 and 4, which the conversion closes.
  if (place != nullptr && made.place) *place = UniqueFd(::fcntl(made.place.get(), F_DUPFD_CLOEXEC, 5));
  // It existed: its mode and owner are left alone.
  if (!made.made) return true;

  // Changed with the identity that made it, through its own descriptor.
  if (!made.fd || ::fchmod(made.fd.get(), directory_mode(anonymous, mask)) != 0) {
    write_log(LOG_ERROR, "failed to set mode on %s output directory: %s", kind, directory.c_str());
    return false;
  }
  write_log(LOG_DEBUG, "%s output directory created: %s", kind, directory.c_str());

  if (::fchown(made.fd.get(), account.uid, account.gid) != 0) {
    write_log(LOG_ERROR, "failed to set owner for output directory: %s", account.name.c_str());
    return false;
  }
  write_log(LOG_DEBUG, "owner set for output directory: %s", account.name.c_str());
  if (made.identity != nullptr && !made.identity->restore()) {
    write_log(LOG_ERROR, "failed to return from the identity of user: %s", account.name.c_str());
    return false;
  }
  return true;
}

// Jobs that run at once may need the same new output directory. One that
// finds it while another job has made it but not yet given it its mode and
// owner would take it for the account's own and fail to write there. Making
// it takes a moment, so the jobs take turns: each holds a lock on the spool
// directory, which the printer's jobs share and only root may change, while
// it makes its output directory (a lock on the directory itself, so no file
// of its own is left there). Without the spool directory there is no turn.
class OutputDirectoryTurn {
 public:
  explicit OutputDirectoryTurn(const char* spool_directory)
      : fd_(::open(spool_directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!fd_) return;
    while (::flock(fd_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        fd_.reset();
        return;
      }
    }
  }

 private:
  UniqueFd fd_;  // the turn ends with it
};

}  // namespace

bool prepare_output_directory(std::string& directory, const UserRecord& account, const std::vector<gid_t>& groups,
                              UniqueFd* place) {
  bool ready;
  {
    const OutputDirectoryTurn turn(option_text(Opt::Spool));
    ::umask(0);
    ready = make_and_own(directory, account, groups, place);
    ::umask(077);
  }
  if (!ready) return false;
  write_log(LOG_DEBUG, "user information prepared");
  return true;
}

}  // namespace vellumix
