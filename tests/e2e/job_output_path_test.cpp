// Whole jobs against the ways a sender or another local user could make the
// backend widen an account's modes or create where it should not: a job
// option that clears the mask, and links in the output path planted where
// the account or another user can write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "e2e/job_fixture.h"

namespace vellumix::e2e {
namespace {

constexpr char kNeedsRoot[] = "needs root: only then do the backend, the account and a root-owned directory differ";

class OutputPathJobTest : public JobTest {
 protected:
  // A directory of root's that no account may write, with its state before
  // the job.
  std::string root_directory(const std::string& name) {
    const std::string dir = base_ / name;
    test::make_dirs(dir);
    ::chmod(dir.c_str(), 0755);
    return dir;
  }
  void expect_untouched(const std::string& dir) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(test::directory_entries(dir), std::vector<std::string>{});
    const FileInfo d = info(dir);
    EXPECT_EQ(d.mode, 0755u);
    EXPECT_EQ(d.uid, 0u);
  }
  // The job ran, and its PDF is the account's, in dir, with the modes the
  // configuration gives.
  void expect_delivered(const test::ProcessResult& r, const std::string& dir) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(logged("[STATUS] PDF creation successfully finished"));
    const FileInfo d = info(dir);
    EXPECT_FALSE(d.is_link);
    EXPECT_EQ(d.mode, 0700u);
    EXPECT_EQ(d.uid, bob().uid);
    EXPECT_EQ(d.gid, bob().gid);
    const FileInfo f = info(dir + "/Memo.pdf");
    EXPECT_EQ(f.mode, 0600u);
    EXPECT_EQ(f.uid, bob().uid);
    EXPECT_NE(pdf_text(dir + "/Memo.pdf").find("Untitled text"), std::string::npos);
  }
  // The job ends as for any output directory that cannot be made; level is
  // the one that failed.
  void expect_refused(const test::ProcessResult& r, const std::string& level, const std::string& dir) {
    EXPECT_EQ(r.exit_status, 5);
    EXPECT_TRUE(logged("[ERROR] failed to create directory: " + level));
    EXPECT_TRUE(logged("[ERROR] failed to create user output directory: " + dir));
    EXPECT_EQ(spool_file(), "");
  }
};

// A sender who names bob and asks for an empty mask gets bob's usual modes:
// nobody else can then write into his directory or his PDF.
TEST_F(OutputPathJobTest, JobOptionCannotWidenTheAccountsModes) {
  for (const char* options : {"UserUMask=0", "UserUMask=0 AnonUmask=0", "AllowUnsafeOptions=1 UserUMask=000"}) {
    SCOPED_TRACE(options);
    fresh_job();
    const test::ProcessResult r = run("bob", "Memo", kUntitledPs, false, "42", options);
    expect_delivered(r, base_ / "out/bob");
  }
}

// ~/Documents is bob's to point anywhere. Followed by root, a link to a
// directory of root's would have root make a directory there; as bob, the
// job can make it only where bob himself could.
TEST_F(OutputPathJobTest, LinkInTheAccountsHomeLeadsOnlyWhereTheAccountMayCreate) {
  if (!as_root()) GTEST_SKIP() << kNeedsRoot;
  set("Out", "${HOME}/Documents/PDF");
  const std::string documents = base_ / "home/bob/Documents";

  const std::string roots = root_directory("root-docs");
  ASSERT_EQ(::symlink(roots.c_str(), documents.c_str()), 0);
  EXPECT_EQ(::lchown(documents.c_str(), bob().uid, bob().gid), 0);
  expect_refused(run("bob", "Memo", kUntitledPs), documents + "/PDF", documents + "/PDF");
  expect_untouched(roots);

  fresh_job();
  set("Out", "${HOME}/Documents/PDF");
  const std::string bobs = base_ / "bobs-docs";
  test::make_dirs(bobs);
  ::chmod(bobs.c_str(), 0700);
  EXPECT_EQ(::chown(bobs.c_str(), bob().uid, bob().gid), 0);
  ASSERT_EQ(::unlink(documents.c_str()), 0);
  ASSERT_EQ(::symlink(bobs.c_str(), documents.c_str()), 0);
  const test::ProcessResult r = run("bob", "Memo", kUntitledPs);
  expect_delivered(r, bobs + "/PDF");
  EXPECT_TRUE(logged("[STATUS] directory created: " + documents + "/PDF"));
  EXPECT_TRUE(info(documents).is_link);
}

// A level in the account's own place is made as the account: one that the
// account cannot make there is a failure, although root could make it.
TEST_F(OutputPathJobTest, LevelTheAccountCannotMakeFailsTheJob) {
  if (!as_root()) GTEST_SKIP() << kNeedsRoot;
  const std::string home = base_ / "home/bob";
  ::chmod(home.c_str(), 0555);
  set("Out", "${HOME}/PDF");
  expect_refused(run("bob", "Memo", kUntitledPs), home + "/PDF", home + "/PDF");
  EXPECT_EQ(test::directory_entries(home), std::vector<std::string>{});
  ::chmod(home.c_str(), 0755);
}

// A sender may name any account, a system account too, whose home is a
// directory of root's (daemon's /usr/sbin, www-data's /var/www). Root makes
// nothing there on the account's behalf: a level in such a home is the
// account's to make, as in any home.
TEST_F(OutputPathJobTest, HomeTheAccountDoesNotOwnGetsNothingFromRoot) {
  if (!as_root()) GTEST_SKIP() << kNeedsRoot;
  const std::string home = base_ / "home/bob";
  ASSERT_EQ(::chown(home.c_str(), 0, 0), 0);
  ::chmod(home.c_str(), 0755);
  set("Out", "${HOME}/PDF");
  expect_refused(run("bob", "Memo", kUntitledPs), home + "/PDF", home + "/PDF");
  expect_untouched(home);
}

// A directory of root's inside the account's tree, reached without a link
// (a build tree made with sudo in a clone in the user's home), is root's to
// make levels in, as everywhere else.
TEST_F(OutputPathJobTest, DirectoryOfRootsInTheAccountsTreeIsWalkedAsRoots) {
  if (!as_root()) GTEST_SKIP() << kNeedsRoot;
  const std::string tree = base_ / "home/bob/clone/build/sandbox";
  test::make_dirs(tree);
  EXPECT_EQ(::chown((base_ / "home/bob/clone").c_str(), bob().uid, bob().gid), 0);
  set("Out", tree + "/spool/${USER}");
  expect_delivered(run("bob", "Memo", kUntitledPs), tree + "/spool/bob");
  const FileInfo spool = info(tree + "/spool");
  EXPECT_EQ(spool.uid, 0u);
  EXPECT_EQ(spool.mode, 0755u);
}

// Links that only root can have made are the system's own and keep working:
// a /home that points elsewhere, a spool directory moved to another disk.
TEST_F(OutputPathJobTest, LinksInRootsDirectoriesAreFollowed) {
  if (!as_root()) GTEST_SKIP() << kNeedsRoot;
  const std::string homes = root_directory("srv-homes");
  test::make_dirs(homes + "/bob");
  EXPECT_EQ(::chown((homes + "/bob").c_str(), bob().uid, bob().gid), 0);
  ASSERT_EQ(::symlink(homes.c_str(), (base_ / "homes").c_str()), 0);
  const std::string spool = root_directory("srv-out");
  ASSERT_EQ(::symlink(spool.c_str(), (base_ / "outs").c_str()), 0);

  struct Case {
    std::string out;
    std::string made;  // where the directory really is
  };
  const Case cases[] = {
      {base_ / "homes/bob/PDF", homes + "/bob/PDF"},
      {base_ / "outs/${USER}", spool + "/bob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    fresh_job();
    set("Out", c.out);
    expect_delivered(run("bob", "Memo", kUntitledPs), c.made);
  }
}

// In a sticky directory that everyone may write (a /tmp), another user's
// link is not followed; a directory of root's there is walked into as
// before.
TEST_F(OutputPathJobTest, OtherUsersLinkInASharedStickyDirectoryIsNotFollowed) {
  if (!as_root()) GTEST_SKIP() << kNeedsRoot;
  const std::string roots = root_directory("root-out");
  const std::string planted = base_ / "tmp/shared";
  ASSERT_EQ(::symlink(roots.c_str(), planted.c_str()), 0);
  ASSERT_EQ(::lchown(planted.c_str(), 4299, 4299), 0);
  set("Out", planted + "/${USER}");
  expect_refused(run("bob", "Memo", kUntitledPs), planted, planted + "/bob");
  expect_untouched(roots);

  fresh_job();
  const std::string pdfs = base_ / "tmp/pdfs";
  test::make_dirs(pdfs);
  ::chmod(pdfs.c_str(), 0755);
  set("Out", pdfs + "/${USER}");
  expect_delivered(run("bob", "Memo", kUntitledPs), pdfs + "/bob");
}

}  // namespace
}  // namespace vellumix::e2e
