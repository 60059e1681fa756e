#include "delivery/output_directory.h"

#include <sys/stat.h>

#include <cstring>

#include "config/option_table.h"
#include "support/directory.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

bool is_directory(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_and_own(std::string& directory, const UserRecord& account) {
  // Counts as anonymous by name, whichever way the account was found.
  const bool anonymous = account.name == option_text(Opt::AnonUser);
  const char* kind = anonymous ? "anonymous" : "user";
  const auto mask = static_cast<mode_t>(option_int(anonymous ? Opt::AnonUmask : Opt::UserUMask));

  const int made = make_directory_path(directory.data(), false);
  directory.resize(std::strlen(directory.c_str()));
  if (made != 0) {
    write_log(LOG_ERROR, "failed to create %s output directory: %s", kind, directory.c_str());
    return false;
  }
  if (change_directory_mode(directory.c_str(), 0777 & ~mask) != 0) {
    write_log(LOG_ERROR, "failed to set mode on %s output directory: %s", kind, directory.c_str());
    return false;
  }
  write_log(LOG_DEBUG, "%s output directory created: %s", kind, directory.c_str());

  if (change_directory_owner(directory.c_str(), account.uid, account.gid) != 0) {
    write_log(LOG_ERROR, "failed to set owner for output directory: %s", account.name.c_str());
    return false;
  }
  write_log(LOG_DEBUG, "owner set for output directory: %s", account.name.c_str());
  return true;
}

}  // namespace

bool prepare_output_directory(std::string& directory, const UserRecord& account) {
  ::umask(0);
  if (!is_directory(directory.c_str()) && !make_and_own(directory, account)) {
    ::umask(077);
    return false;
  }
  ::umask(077);
  write_log(LOG_DEBUG, "user information prepared");
  return true;
}

}  // namespace vellumix
