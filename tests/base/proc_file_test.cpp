/*
 * Tries the /proc readers on the running test program and on a forked child, so the expected
 * answers come from live processes.
 */
#include "base/proc_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/process_tag.h"

namespace vellumix {
namespace {

TEST(ProcFileTest, NumbersAreReadOnlyWhereTheFileHoldsOne) {
  const std::optional<long long> pids = read_proc_number("/proc/sys/kernel/pid_max");
  ASSERT_TRUE(pids.has_value());
  EXPECT_GT(*pids, 1);
  EXPECT_FALSE(read_proc_number("/proc/self/comm").has_value()) << "a name, not a number";
  EXPECT_FALSE(read_proc_number("/proc/vellumix-missing").has_value());
  EXPECT_EQ(read_proc_file("/proc/vellumix-missing"), "");
}

TEST(ProcFileTest, OwnProgramPathIsThisProgram) {
  const std::string path = own_program_path();
  ASSERT_FALSE(path.empty());
  // If the path held no slash, rfind would give npos, and npos + 1 wraps to 0, keeping the whole
  // string.
  EXPECT_EQ(path.substr(path.rfind('/') + 1), program_invocation_short_name);
  struct stat mine {}, named {};
  // stat follows the symbolic link, so mine describes the program file and not the link in /proc.
  ASSERT_EQ(::stat("/proc/self/exe", &mine), 0);
  ASSERT_EQ(::stat(path.c_str(), &named), 0);
  EXPECT_EQ(mine.st_ino, named.st_ino);
}

TEST(ProcFileTest, AProcessHasEndedOnceItIsAZombieOrGone) {
  EXPECT_FALSE(process_has_ended(::getpid()));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running the exit handlers it inherited from the test program.
  if (child == 0) _exit(0);
  // Until it has exited, without reaping it.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  // WNOWAIT left the child waitable, so its process id still exists here and waitpid below can
  // collect it.
  EXPECT_TRUE(process_has_ended(child)) << "a zombie";
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_TRUE(process_has_ended(child)) << "reaped";
}

}  // namespace
}  // namespace vellumix
