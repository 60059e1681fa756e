#include "delivery/job_leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "base/directory_fd.h"
#include "base/process_tag.h"
#include "common/test_helpers.h"

namespace vellumix {
namespace {

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}
std::vector<std::string> sorted_entries(const std::string& dir) { return sorted(test::directory_entries(dir)); }

const std::string kDeadTag = "2147483646-1";  // a process id that no process has

// What names a running process stays; what names none goes; other names
// are not ours and stay whatever they are.
TEST(JobLeftoversTest, SpoolFilesOfEndedBackendsGo) {
  test::TempDir spool;
  test::write_file(spool / "quirelet-2147483646", "dead");
  test::write_file(spool / ("quirelet-" + std::to_string(::getpid())), "mine");
  test::write_file(spool / "quirelet-1", "init's, written after it started");
  test::write_file(spool / "quirelet-x1", "not a spool file");
  test::write_file(spool / "notes", "not a spool file");
  const std::string account_mark = ".vellumix-died-" + std::to_string(::geteuid());
  EXPECT_TRUE(remove_dead_spool_files(spool.path().c_str()));
  EXPECT_EQ(sorted_entries(spool.path()), sorted({".vellumix-died", account_mark, "notes", "quirelet-1", "quirelet-x1",
                                                  "quirelet-" + std::to_string(::getpid())}));
  // The marks stay until the sweeps they call for are done.
  EXPECT_TRUE(remove_dead_spool_files(spool.path().c_str()));
  clear_dead_job_mark(spool.path().c_str());
  EXPECT_FALSE(remove_dead_spool_files(spool.path().c_str()));
  EXPECT_TRUE(dead_account_marked(spool.path().c_str(), ::geteuid()));
  clear_dead_account_mark(spool.path().c_str(), ::geteuid());
  EXPECT_FALSE(dead_account_marked(spool.path().c_str(), ::geteuid()));
  // A file last written before process 1 started cannot be its own: its
  // backend ended and the id came round again.
  const timespec long_ago[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (spool / "quirelet-1").c_str(), long_ago, 0), 0);
  EXPECT_TRUE(remove_dead_spool_files(spool.path().c_str()));
  EXPECT_FALSE(test::exists(spool / "quirelet-1"));
}

// A link planted at a mark's name is not followed: nothing is made where
// it points, and the dead job's spool file waits for a mark that can be
// made.
TEST(JobLeftoversTest, MarksAreNeverMadeThroughALink) {
  test::TempDir spool;
  test::TempDir elsewhere;
  const std::string target = elsewhere / "made-through-a-link";
  test::write_file(spool / "quirelet-2147483646", "dead");
  ASSERT_EQ(::symlink(target.c_str(), (spool / ".vellumix-died").c_str()), 0);
  EXPECT_FALSE(remove_dead_spool_files(spool.path().c_str()));
  EXPECT_FALSE(test::exists(target));
  EXPECT_TRUE(test::exists(spool / "quirelet-2147483646"));
}

TEST(JobLeftoversTest, TemporaryDirectoriesOfEndedJobsGoWithTheirContent) {
  test::TempDir tmp;
  const std::string mine = "vellumix-" + tag_text(own_process_tag());
  for (const std::string& name : {mine, "vellumix-" + kDeadTag, std::string("vellumix-1-0"), std::string("vellumix-junk")}) {
    test::make_dirs(tmp / (name + "/sub"));
    test::write_file(tmp / (name + "/sub/gs_file"), "x");
  }
  ASSERT_EQ(::symlink("/", (tmp / ("vellumix-" + kDeadTag + "/root")).c_str()), 0);
  remove_dead_temp_dirs(tmp.path().c_str());
  // Process 1 runs, but started at another moment than the tag says.
  EXPECT_EQ(sorted_entries(tmp.path()), sorted({mine, "vellumix-junk"}));
  // The link in the dead directory went, not what it leads to.
  EXPECT_TRUE(test::exists("/bin/sh"));
}

// A job's directory carries its tag and a random part. Once its process
// runs no more it goes; names of that shape that no job makes stay.
TEST(JobLeftoversTest, TemporaryDirectoriesUnderTheirRandomNamesGoOnceTheirJobEnded) {
  test::TempDir tmp;
  const std::string random = "0123456789abcdef0123456789abcdef";
  const std::string mine = "vellumix-" + tag_text(own_process_tag()) + "-" + random;
  const std::vector<std::string> not_made = {
      "vellumix-" + kDeadTag + "-0123456789abcdef",
      "vellumix-" + kDeadTag + "-0123456789ABCDEF0123456789ABCDEF",
      "vellumix-" + kDeadTag + "-" + random + "0",
      "vellumix-" + kDeadTag + "--" + random,
  };
  std::vector<std::string> names = not_made;
  names.push_back(mine);
  names.push_back("vellumix-" + kDeadTag + "-" + random);
  for (const std::string& name : names) {
    test::make_dirs(tmp / (name + "/sub"));
    test::write_file(tmp / (name + "/sub/gs_file"), "x");
  }
  remove_dead_temp_dirs(tmp.path().c_str());
  std::vector<std::string> stay = not_made;
  stay.push_back(mine);
  EXPECT_EQ(sorted_entries(tmp.path()), sorted(stay));
}

// A directory that another account planted under a dead job's name in the
// shared directory goes only as far as that account itself could remove
// it: a third account's files in it stay.
TEST(JobLeftoversTest, PlantedTemporaryDirectoryCostsNoOneElseAFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only then can directories of other owners be made";
  constexpr uid_t kPlanter = 4202, kThird = 4201;
  test::TempDir tmp;
  ::chmod(tmp.path().c_str(), 01777);
  const std::string planted = "vellumix-" + kDeadTag + "-0123456789abcdef0123456789abcdef";
  test::make_dirs(tmp / (planted + "/third"));
  test::write_file(tmp / (planted + "/own"), "planter's");
  test::write_file(tmp / (planted + "/third/file"), "third account's");
  ASSERT_EQ(::chown((tmp / planted).c_str(), kPlanter, kPlanter), 0);
  ASSERT_EQ(::chown((tmp / (planted + "/own")).c_str(), kPlanter, kPlanter), 0);
  ASSERT_EQ(::chmod((tmp / planted).c_str(), 0777), 0);
  ASSERT_EQ(::chown((tmp / (planted + "/third")).c_str(), kThird, kThird), 0);
  ASSERT_EQ(::chown((tmp / (planted + "/third/file")).c_str(), kThird, kThird), 0);
  ASSERT_EQ(::chmod((tmp / (planted + "/third")).c_str(), 0700), 0);
  remove_dead_temp_dirs(tmp.path().c_str());
  EXPECT_FALSE(test::exists(tmp / (planted + "/own")));
  EXPECT_EQ(test::read_file(tmp / (planted + "/third/file")), "third account's");

  // A backend that the scheduler runs as an account of its own (one not
  // root's alone) has no owner's rights to take on: it empties no other
  // account's directory with its own, however open that is to all.
  test::write_file(tmp / (planted + "/own"), "planter's");
  ASSERT_EQ(::chown((tmp / (planted + "/own")).c_str(), kPlanter, kPlanter), 0);
  const pid_t sweeper = ::fork();
  ASSERT_GE(sweeper, 0);
  if (sweeper == 0) {
    if (::setgid(kThird) != 0 || ::setuid(kThird) != 0) _exit(1);
    remove_dead_temp_dirs(tmp.path().c_str());
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(sweeper, &status, 0), sweeper);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test::read_file(tmp / (planted + "/own")), "planter's");
}

TEST(JobLeftoversTest, PrivateOutputFilesOfEndedJobsGo) {
  test::TempDir out;
  const std::string mine = ".#vellumix-" + tag_text(own_process_tag());
  test::write_file(out / mine, "running job's");
  test::write_file(out / (".#vellumix-" + kDeadTag), "killed job's");
  test::make_dirs(out / ".#vellumix-2147483645-1");
  test::write_file(out / "Memo.pdf", "a PDF");
  const UniqueFd dir = open_directory(out.path().c_str());
  remove_dead_private_outputs(dir.get());
  EXPECT_EQ(sorted_entries(out.path()), sorted({".#vellumix-2147483645-1", mine, "Memo.pdf"}));
}

}  // namespace
}  // namespace vellumix
