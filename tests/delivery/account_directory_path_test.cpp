#include "delivery/account_directory_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/captured_log.h"
#include "common/test_helpers.h"
#include "config/option_table.h"

namespace vellumix {
namespace {

using Lines = std::vector<std::string>;

class AccountDirectoryPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_options();
    ::chmod(dir_.path().c_str(), 0755);
    saved_umask_ = ::umask(0);
  }
  void TearDown() override {
    ::umask(saved_umask_);
    reset_options();
  }
  // As root an account of its own; otherwise the test's own identity.
  static PathAccount account() {
    if (test::running_as_root()) return {4243, 4243, {4243}, {}};
    return {::geteuid(), ::getegid(), {::getegid()}, {}};
  }
  test::TempDir dir_;
  mode_t saved_umask_ = 0;
};

// Links that lead nowhere, or round in a circle, and names that have no
// directory above them fail with the level that could not be reached, and
// nothing is made on the way; the walk never loops.
TEST_F(AccountDirectoryPathTest, PathsThatCannotBeReachedFail) {
  ASSERT_EQ(::symlink((dir_ / "loop").c_str(), (dir_ / "loop").c_str()), 0);
  ASSERT_EQ(::symlink((dir_ / "nowhere").c_str(), (dir_ / "dangling").c_str()), 0);
  struct Case {
    std::string path;
    std::string failed_level;
  };
  const Case cases[] = {
      {dir_ / "loop/x", dir_ / "loop"},
      {dir_ / "dangling/x", dir_ / "dangling"},
      {dir_ / "dangling", dir_ / "dangling"},
      {"vx-no-such-relative-dir/x", "vx-no-such-relative-dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    test::CapturedLog log;
    std::string path = c.path;
    AccountDirectory result;
    EXPECT_FALSE(make_account_directory_path(path, account(), result));
    EXPECT_FALSE(result.made);
    EXPECT_EQ(log.messages(), (Lines{"[ERROR] failed to create directory: " + c.failed_level}));
  }
  EXPECT_FALSE(test::exists(dir_ / "nowhere"));
  EXPECT_FALSE(test::exists("vx-no-such-relative-dir"));
  EXPECT_EQ(::geteuid(), test::running_as_root() ? 0u : account().uid);
}

// What exists is only opened: nothing is logged or made, whatever the
// trailing slashes; the caller gets the directory the walk reached.
TEST_F(AccountDirectoryPathTest, ExistingPathIsLeftAsItIs) {
  test::make_dirs(dir_ / "a/b");
  for (const std::string& given : {std::string("/"), dir_ / "a/b", dir_ / "a//b///"}) {
    SCOPED_TRACE(given);
    test::CapturedLog log;
    std::string path = given;
    AccountDirectory result;
    EXPECT_TRUE(make_account_directory_path(path, account(), result));
    EXPECT_FALSE(result.made);
    EXPECT_EQ(result.identity, nullptr);
    EXPECT_EQ(log.messages(), Lines{});
    struct stat reached {}, named {};
    ASSERT_EQ(::fstat(result.place.get(), &reached), 0);
    ASSERT_EQ(::stat(given.c_str(), &named), 0);
    EXPECT_EQ(reached.st_ino, named.st_ino);
  }
}

// A level made in the account's own directory is made with its identity,
// and the caller gets that identity for its own changes; a level made in a
// directory of root's is the backend's.
TEST_F(AccountDirectoryPathTest, LevelsInTheAccountsPlaceAreMadeAsTheAccount) {
  if (!test::running_as_root()) GTEST_SKIP() << "needs root: only then do the backend and the account differ";
  const PathAccount bob = account();
  test::make_dirs(dir_ / "home");
  EXPECT_EQ(::chown((dir_ / "home").c_str(), bob.uid, bob.gid), 0);
  ::chmod((dir_ / "home").c_str(), 0700);
  {
    std::string path = dir_ / "home/pdf/new";
    AccountDirectory result;
    ASSERT_TRUE(make_account_directory_path(path, bob, result));
    EXPECT_TRUE(result.made);
    ASSERT_NE(result.identity, nullptr);
    EXPECT_EQ(::geteuid(), bob.uid);
    struct stat st {};
    ASSERT_EQ(::fstat(result.fd.get(), &st), 0);
    EXPECT_EQ(st.st_uid, bob.uid);
    EXPECT_TRUE(result.identity->restore());
    EXPECT_EQ(::geteuid(), 0u);
  }
  std::string path = dir_ / "spool/new";
  AccountDirectory result;
  ASSERT_TRUE(make_account_directory_path(path, bob, result));
  EXPECT_TRUE(result.made);
  EXPECT_EQ(result.identity, nullptr);
  EXPECT_EQ(::geteuid(), 0u);
  struct stat st {};
  ASSERT_EQ(::lstat((dir_ / "spool/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

}  // namespace
}  // namespace vellumix
