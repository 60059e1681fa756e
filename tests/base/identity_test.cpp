#include "base/identity.h"

#include <grp.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace vellumix {
namespace {

std::vector<gid_t> current_groups() {
  std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
  groups.resize(static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
  return groups;
}

TEST(EffectiveIdentityTest, SwitchesAndReturns) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing identity needs root";
  const std::vector<gid_t> before = current_groups();
  {
    EffectiveIdentity as_other(4242, 4343, {4343, 4444});
    ASSERT_TRUE(as_other.active());
    EXPECT_EQ(::geteuid(), 4242u);
    EXPECT_EQ(::getegid(), 4343u);
    EXPECT_EQ(current_groups(), (std::vector<gid_t>{4343, 4444}));
    EXPECT_EQ(::getuid(), 0u);
  }
  EXPECT_EQ(::geteuid(), 0u);
  EXPECT_EQ(::getegid(), ::getgid());
  EXPECT_EQ(current_groups(), before);
}

// The kernel clears a parent-death signal on each change of identity: a
// backend that took the account's identity for a moment would outlive the
// server that started it.
TEST(EffectiveIdentityTest, KeepsTheParentDeathSignal) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing identity needs root";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int before = 0, during = -1, after = 0;
    bool ok = ::prctl(PR_SET_PDEATHSIG, SIGUSR1) == 0 && ::prctl(PR_GET_PDEATHSIG, &before) == 0;
    {
      EffectiveIdentity as_other(4242, 4343, {4343});
      ok = ok && as_other.active() && ::prctl(PR_GET_PDEATHSIG, &during) == 0;
    }
    ok = ok && ::prctl(PR_GET_PDEATHSIG, &after) == 0;
    // 1: the change did not clear it (nothing shown); 2: not back.
    _exit(!ok ? 3 : during != 0 ? 1 : after != before ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "the identity change kept the signal: nothing shown";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the parent-death signal was not asked for again";
}

TEST(DropPrivilegesTest, ChildTakesTheAccountForGood) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing identity needs root";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<gid_t> groups(40);
    for (std::size_t i = 0; i < groups.size(); ++i) groups[i] = static_cast<gid_t>(5000 + i);
    bool ok = drop_privileges(4242, 4343, groups);
    ok = ok && ::getuid() == 4242 && ::geteuid() == 4242 && ::getgid() == 4343 && ::getegid() == 4343;
    ok = ok && current_groups() == groups;
    // Root cannot be taken back.
    ok = ok && ::setuid(0) != 0 && ::seteuid(0) != 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DropPrivilegesTest, RefusesTheRootAccount) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const uid_t before = ::geteuid();
    _exit(!drop_privileges(0, 0, {}) && ::geteuid() == before ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DropPrivilegesTest, FailsWhileTheWayBackToRootIsOpen) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing identity needs root";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A process that keeps its capabilities across setuid (as a container
    // run with this secure bit does) can take root back after the switch.
    if (::prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP) != 0) _exit(2);
    const bool dropped = drop_privileges(4242, 4343, {4343});
    // The way back was open: the drop's own check took root back.
    _exit(!dropped && ::geteuid() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "this process may not set secure bits";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DropPrivilegesTest, FailsWithoutRoot) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may take any identity";
  EXPECT_FALSE(drop_privileges(::getuid() + 1, ::getgid() + 1, {}));
}

}  // namespace
}  // namespace vellumix
