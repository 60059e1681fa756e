#include "base/shell_runner.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/child_exit.h"

extern char** environ;

namespace vellumix {

// posix_spawn rather than system() or fork: the child shares the parent's
// memory until it execs the shell (no copy of the page tables), the wait
// loops on EINTR, and nothing is allocated in the child.
int run_shell_command(const char* command) {
  char sh[] = "sh";
  char dash_c[] = "-c";
  char* const argv[] = {sh, dash_c, const_cast<char*>(command), nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ);
  if (error != 0) {
    // No process, or a process that could not run the shell (the C
    // library has reaped it): as system() reports either.
    return error == EAGAIN || error == ENOMEM ? -1 : 127 << 8;
  }
  return wait_for_exit(pid);
}

}  // namespace vellumix
