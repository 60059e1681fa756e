/*
 * Collects a child's raw wait status; errors other than EINTR, such as ECHILD, give -1.
 */
#include "base/child_exit.h"

#include <sys/wait.h>

#include <cerrno>

namespace vellumix {

int wait_for_exit(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace vellumix
