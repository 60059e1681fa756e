#include "base/shell_runner.h"

#include <unistd.h>

#include "base/child_exit.h"
#include "base/child_start.h"

extern char** environ;

namespace vellumix {

// As system() runs it, but the wait loops on EINTR and nothing is
// allocated in the child: the shell gets every descriptor, the signal mask
// and the environment of the caller.
int run_shell_command(const char* command) {
  char sh[] = "sh";
  char dash_c[] = "-c";
  char* const argv[] = {sh, dash_c, const_cast<char*>(command), nullptr};
  ChildStart start;
  start.keep_other_descriptors = true;
  start.execs = true;
  auto exec = [&] { ::execve("/bin/sh", argv, environ); };
  // A shell that could not be run exits 127, as system() reports it.
  const pid_t pid = start_child(start, exec);
  if (pid < 0) return -1;
  return wait_for_exit(pid);
}

}  // namespace vellumix
