// The end of a conversion told from the backend's own children: only when
// nothing its child started still runs.
#include "base/process_group.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vellumix {
namespace {

// In a process of its own, which adopts orphans when adopt is set: a
// child that leaves a grandchild running and ends. Returns what
// only_ended_child_left() answered with the grandchild running, then
// killed (and reaped, when adopted), as the bits 1 and 2 of the exit
// status; 8 when the set-up failed.
int run_scene(bool adopt) {
  const pid_t scene = ::fork();
  if (scene == 0) {
    if (adopt) adopt_orphans();
    int fds[2];
    if (::pipe(fds) != 0) _exit(8);
    const pid_t child = ::fork();
    if (child == 0) {
      const pid_t grandchild = ::fork();
      if (grandchild == 0) {
        ::pause();
        _exit(0);
      }
      (void)!::write(fds[1], &grandchild, sizeof grandchild);
      _exit(0);
    }
    pid_t grandchild = 0;
    if (::read(fds[0], &grandchild, sizeof grandchild) != sizeof grandchild) _exit(8);
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0) _exit(8);
    int answers = only_ended_child_left(child) ? 1 : 0;
    ::kill(grandchild, SIGKILL);
    // Adopted, it is this process's to reap; else it is init's.
    if (adopt && ::waitpid(grandchild, nullptr, 0) != grandchild) _exit(8);
    answers |= only_ended_child_left(child) ? 2 : 0;
    ::waitpid(child, nullptr, 0);
    _exit(answers);
  }
  int status = 0;
  if (::waitpid(scene, &status, 0) != scene || !WIFEXITED(status)) return 8;
  return WEXITSTATUS(status);
}

TEST(ProcessGroupTest, OnlyAnEndedChildWithNothingLeftRunningIsTheEnd) {
  // Not while the grandchild runs; once it is reaped, yes.
  EXPECT_EQ(run_scene(true), 2);
  // A process that adopts no orphans cannot tell: never.
  EXPECT_EQ(run_scene(false), 0);
}

}  // namespace
}  // namespace vellumix
