#include "printer_app/server/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"

namespace vellumix::printer_app {
namespace {

// Open for the process's whole life and never closed by us: the kernel
// drops the lock only once the process has ended, however it ends, and
// after every exit handler (a destructor that closed it at exit would free
// the lock while the process still runs them, and a package's prerm would
// take the server for gone). Close-on-exec: no backend inherits it.
int held_lock = -1;

std::string holder_pid(int fd) {
  char buffer[32] = {};
  const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  std::string pid = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  return pid.find_first_not_of("0123456789") == std::string::npos ? pid : std::string();
}

}  // namespace

bool lock_state_directory(const std::string& state_dir, std::string& error) {
  const std::string path = state_dir + "/vellumix-printer-app.lock";
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      error = "cannot lock " + path + ": " + std::strerror(errno);
      return false;
    }
    const std::string pid = holder_pid(fd.get());
    error = "another server runs on " + state_dir + (pid.empty() ? "" : " (process " + pid + ")") +
            "; stop it first (vellumix-printer-app shutdown)";
    return false;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), pid.data(), pid.size(), 0) < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  held_lock = fd.release();
  return true;
}

}  // namespace vellumix::printer_app
