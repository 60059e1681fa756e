// Whole jobs: the log, spool and output directories, made or used as they
// are, and links in their place that must not pass a change on.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/status_lines.h"
#include "e2e/job_fixture.h"

namespace vellumix::e2e {
namespace {

using DirectoryJobTest = JobTest;

// Gives dir the default ACL "user::rwx, group::rwx, other::rwx" (as
// setfacl -d would): what is made inside it then takes the mode it is made
// with, whatever the file-creation mask says. False (errno set) when the
// file system keeps no ACLs.
bool set_default_acl_open_to_all(const std::string& dir) {
  // The kernel's form of an ACL: a version word, then one entry per tag
  // (tag, permissions, id), in the order of their tags.
  struct Entry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
  };
  struct {
    std::uint32_t version = 2;
    Entry entries[3] = {{0x01, 7, ~0u}, {0x04, 7, ~0u}, {0x20, 7, ~0u}};  // user, group and other of the file
  } acl;
  static_assert(sizeof acl == 4 + 3 * 8);
  return ::setxattr(dir.c_str(), "system.posix_acl_default", &acl, sizeof acl, 0) == 0;
}

TEST_F(DirectoryJobTest, LogDirectory) {
  test::write_file(base_ / "file", "x");
  struct Case {
    std::string log;
    int status;
    bool pdf;
  };
  const Case cases[] = {
      {"", 0, true},
      {base_ / "logs/a/b", 0, true},
      {base_ / "file/log", 5, false},
      {base_ / "file", 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Log " + c.log);
    fresh_job();
    test::remove_tree(base_ / "logs");
    set("Log", c.log);
    const test::ProcessResult r = run("bob", "Memo", kUntitledPs);
    EXPECT_EQ(r.exit_status, c.status);
    // A log directory that cannot be made is told to the scheduler, since
    // no log can say it.
    EXPECT_EQ(test::without_progress(r.err), c.status == 0 ? "" : "ERROR: failed to create log directory: " + c.log + "\n");
    EXPECT_EQ(info(base_ / "out/bob/Memo.pdf").exists, c.pdf);
    EXPECT_FALSE(test::exists(base_ / "log"));
    EXPECT_EQ(test::read_file(base_ / "file"), "x");
    if (c.status == 5) {
      EXPECT_FALSE(test::exists(base_ / "spool"));
    }
    if (c.log == base_ / "logs/a/b") {
      // The made directory and its file are for their owner only.
      EXPECT_EQ(info(c.log).mode, 0700);
      const std::string file = c.log + "/vellumix-" + printer_ + "_log";
      EXPECT_EQ(info(file).mode, 0600);
      const Lines lines = test::log_messages(file);
      EXPECT_NE(std::find(lines.begin(), lines.end(), "[STATUS] PDF creation successfully finished"), lines.end());
    }
  }
}

// Below a default ACL the file-creation mask of the job does not apply:
// the log directory made there is for its owner only all the same.
TEST_F(DirectoryJobTest, LogDirectoryBelowADefaultAclIsForItsOwnerOnly) {
  const std::string shared = base_ / "shared";
  test::make_dirs(shared);
  ::chmod(shared.c_str(), 0777);
  if (!set_default_acl_open_to_all(shared))
    GTEST_SKIP() << "the file system of " << shared << " keeps no default ACL: " << std::strerror(errno);
  // The job's mask (077) is not what decides the mode there.
  const mode_t mask = ::umask(077);
  ASSERT_EQ(::mkdir((shared + "/probe").c_str(), 0777), 0);
  ::umask(mask);
  ASSERT_EQ(info(shared + "/probe").mode, 0777u);

  set("Log", shared + "/logs/a");
  const test::ProcessResult r = run("bob", "Memo", kUntitledPs);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(info(shared + "/logs/a").mode, 0700u);
  const Lines lines = test::log_messages(shared + "/logs/a/vellumix-" + printer_ + "_log");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[STATUS] PDF creation successfully finished"), lines.end());
}

TEST_F(DirectoryJobTest, SpoolDirectory) {
  test::write_file(base_ / "file", "x");
  struct Case {
    const char* what;
    std::string spool;
    const char* group;
    int status;
    Lines lines;  // among the others
  };
  const std::string spool = base_ / "spool/deep";
  const Case cases[] = {
      {"made", spool, "vxlp", 0,
       {"[STATUS] directory created: " + base_ / "spool", "[STATUS] directory created: " + spool,
        "[STATUS] spool directory created: " + spool}},
      {"made without the group", spool, "vxnosuch", 0,
       {"[ERROR] failed to set group id vxnosuch on spool directory: " + spool + " (non fatal)",
        "[STATUS] spool directory created: " + spool}},
      {"uncreatable", base_ / "file/spool", "vxlp", 5,
       {"[ERROR] failed to create directory: " + base_ / "file",
        "[ERROR] failed to create spool directory: " + base_ / "file/spool"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_job();
    set("Spool", c.spool);
    set("Grp", c.group);
    const test::ProcessResult r = run("bob", "Memo", kUntitledPs);
    EXPECT_EQ(r.exit_status, c.status);
    for (const std::string& line : c.lines) EXPECT_TRUE(logged(line)) << line;
    if (c.status != 0) continue;
    EXPECT_TRUE(logged("[STATUS] PDF creation successfully finished"));
    const FileInfo made = info(c.spool);
    EXPECT_EQ(made.mode, 0751);
    if (std::string(c.group) == "vxlp") {
      EXPECT_EQ(made.gid, lp_gid());
      EXPECT_FALSE(logged("[ERROR] failed to set group id vxlp on spool directory: " + spool + " (non fatal)"));
    }
  }
}

TEST_F(DirectoryJobTest, ExistingSpoolDirectoryIsUsedAsItIs) {
  test::make_dirs(base_ / "spool");
  // Not the mode a new one gets, but the account can still reach its copy.
  ::chmod((base_ / "spool").c_str(), 0711);
  const test::ProcessResult r = run("bob", "Memo", kUntitledPs);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(info(base_ / "spool").mode, 0711);
  EXPECT_EQ(logged_after("[STATUS] spool directory created: "), "");
  EXPECT_TRUE(logged("[STATUS] PDF creation successfully finished"));
}

TEST_F(DirectoryJobTest, OutputPathThatIsARegularFile) {
  test::make_dirs(base_ / "out");
  test::write_file(base_ / "out/bob", "not a directory");
  const test::ProcessResult r = run("bob", "Memo", kUntitledPs);
  EXPECT_EQ(r.exit_status, 5);
  EXPECT_TRUE(logged("[ERROR] failed to create user output directory: " + base_ / "out/bob"));
  EXPECT_EQ(test::read_file(base_ / "out/bob"), "not a directory");
  EXPECT_EQ(spool_file(), "");
}

// Links where the job expects a directory or its output file: whatever the
// job does, the link's target keeps its mode, owner and content.
TEST_F(DirectoryJobTest, LinksDoNotPassChangesToTheirTargets) {
  struct Case {
    const char* what;
    const char* link;    // below the test tree
    const char* target;  // a directory below the test tree
    mode_t target_mode;
    int status;
  };
  // The output directory's link lies where only the backend could have put
  // it, so it is followed; the account then makes its file there only if it
  // may: as root the target is root's, otherwise the test's account is the
  // target's owner.
  const Case cases[] = {
      {"log directory", "log", "log-target", 0755, 0},
      {"spool directory", "spool", "spool-target", 0711, 0},
      {"output directory", "out/bob", "out-target", 0755, as_root() ? 5 : 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_job();
    const std::string target = base_ / c.target;
    test::remove_tree(target);
    test::make_dirs(target);
    ::chmod(target.c_str(), c.target_mode);
    test::make_dirs(base_ / "out");
    ASSERT_EQ(::symlink(target.c_str(), (base_ / c.link).c_str()), 0);
    const test::ProcessResult r = run("bob", "Memo", kUntitledPs);
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    EXPECT_TRUE(info(base_ / c.link).is_link);
    if (c.status != 0) {
      EXPECT_EQ(test::directory_entries(target), std::vector<std::string>{});
    }
    const FileInfo t = info(target);
    EXPECT_EQ(t.mode, c.target_mode);
    EXPECT_EQ(t.uid, ::geteuid());
    EXPECT_EQ(t.gid, ::getegid());
  }
}

TEST_F(DirectoryJobTest, LinkAtTheOutputNameIsRemovedNotItsTarget) {
  test::make_dirs(base_ / "out/bob");
  EXPECT_EQ(::chown((base_ / "out/bob").c_str(), bob().uid, bob().gid), 0);
  test::write_file(base_ / "victim", "keep me");
  ASSERT_EQ(::symlink((base_ / "victim").c_str(), (base_ / "out/bob/Memo.pdf").c_str()), 0);
  const test::ProcessResult r = run("bob", "Memo", kUntitledPs);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(test::read_file(base_ / "victim"), "keep me");
  const FileInfo out = info(base_ / "out/bob/Memo.pdf");
  EXPECT_FALSE(out.is_link);
  EXPECT_EQ(out.uid, bob().uid);
  EXPECT_TRUE(logged("[STATUS] PDF creation successfully finished"));
}

// The output directory reached through a link that the account planted in
// its own directory: the new file is made there only as far as the account
// itself may, and the older file is left alone.
TEST_F(DirectoryJobTest, OlderOutputIsRemovedWithTheAccountsIdentity) {
  if (!as_root()) GTEST_SKIP() << "needs root: only then do the backend and the account differ";
  const std::string secret = base_ / "secret";
  test::make_dirs(secret);
  ::chmod(secret.c_str(), 0755);
  test::write_file(secret + "/Memo.pdf", "root's file");
  test::make_dirs(base_ / "out");
  ASSERT_EQ(::symlink(secret.c_str(), (base_ / "out/bob").c_str()), 0);
  const test::ProcessResult r = run("bob", "Memo", kUntitledPs);
  EXPECT_EQ(r.exit_status, 5);
  EXPECT_EQ(test::read_file(secret + "/Memo.pdf"), "root's file");
  EXPECT_EQ(info(secret + "/Memo.pdf").uid, 0u);
  // The directory's place holds a link: no file is made through it.
  EXPECT_TRUE(logged("[ERROR] failed to create output file: " + base_ / "out/bob/Memo.pdf"));
  EXPECT_EQ(test::directory_entries(secret), std::vector<std::string>{"Memo.pdf"});
  EXPECT_EQ(test::without_progress(r.err), "ERROR: the output file could not be made in the output directory\n");
}

}  // namespace
}  // namespace vellumix::e2e
