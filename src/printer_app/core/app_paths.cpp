/*
 * Derives the application's directories from one optional root and creates them privately. Each
 * directory is made or taken over, opened, and then checked and corrected through that descriptor.
 * The first failure stops the sequence and leaves its reason in error.
 */
#include "printer_app/core/app_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"

namespace vellumix::printer_app {

AppPaths app_paths_for(const std::string& app_dir) {
  AppPaths paths;
  if (!app_dir.empty()) {
    paths.state_dir = app_dir;
    paths.spool_dir = app_dir + "/spool";
    paths.socket_dir = app_dir + "/run";
  } else {
    paths.state_dir = "/var/lib/vellumix-printer-app";
    paths.spool_dir = paths.state_dir + "/spool";
    paths.socket_dir = "/run/vellumix-printer-app";
  }
  paths.state_file = paths.state_dir + "/vellumix-printer-app.state";
  return paths;
}

bool make_private_directory(const std::string& dir, std::string& error) {
  // An existing entry is accepted here because the open and the owner check below decide whether
  // it will do.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + dir + ": " + std::strerror(errno);
    return false;
  }
  // Owner and mode are handled through this descriptor, not the path, so a swap of the path in
  // between cannot redirect them.
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    error = "cannot open directory " + dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) {
    error = dir + " belongs to another user";
    return false;
  }
  // The mask covers the setuid, setgid and sticky bits too, so a directory with mode 01700 is also
  // reset.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
    error = "cannot make " + dir + " private: " + std::strerror(errno);
    return false;
  }
  return true;
}

// The state directory comes first: spool lies below it, and mkdir makes one level only.
bool prepare_app_directories(const AppPaths& paths, std::string& error) {
  return make_private_directory(paths.state_dir, error) && make_private_directory(paths.spool_dir, error) &&
         make_private_directory(paths.socket_dir, error);
}

}  // namespace vellumix::printer_app
