#include "support/shell_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vellumix {

// A plain fork and exec rather than system(): the wait loops on EINTR, and
// nothing is allocated between fork and exec.
int run_shell_command(const char* command) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace vellumix
