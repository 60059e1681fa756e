/*
 * Checks how a job's user name is turned into an account, an output directory, a file mode and a
 * list of groups. Each test sets options as the configuration file would, makes the directory,
 * starts capturing the log and then calls prepare_delivery_target with a writable name, which the
 * call may lower in place. The outcome, the filled target and the exact log lines together show
 * which path was taken: direct match, lower case retry, anonymous account or refusal.
 */
#include "delivery/delivery_target.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/captured_log.h"
#include "common/test_helpers.h"
#include "config/option_table.h"

namespace vellumix {
namespace {

using Lines = std::vector<std::string>;

// Resolution against the machine's own "root" account, which every system
// has; its output directories exist beforehand, so only the naming is
// looked at here (the whole-job tests make them, with other accounts).
class DeliveryTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_options();
    const passwd* root = ::getpwnam("root");
    if (root == nullptr) VELLUMIX_CANNOT_RUN("no root account in the user database");
    root_home_ = root->pw_dir;
    ::chmod(dir_.path().c_str(), 0755);
  }
  void TearDown() override { reset_options(); }

  // The result of mkdir is ignored on purpose: several cases share a directory, and finding it
  // already there is fine.
  void existing(const std::string& name) { ::mkdir((dir_ / name).c_str(), 0755); }

  test::TempDir dir_;
  std::string root_home_;
};

TEST_F(DeliveryTargetTest, AccountLookupAndUserValue) {
  struct Case {
    const char* job_user;
    const char* user_prefix;
    const char* remove_prefix;
    const char* dir_prefix;
    const char* out;            // below the test directory
    const char* expected_dir;   // below the test directory
    const char* lowered;        // the job user name afterwards
  };
  // The account is looked up under UserPrefix plus the job's name, so "ro" and "ot" find root. The
  // directory takes the bare name "ot" unless DirPrefix is 1. RemovePrefix shortens only the
  // directory name: "xy" drops two characters and leaves "ot", while "abcd" would leave nothing of
  // "root", so the name stays whole. In "Out" each placeholder is replaced and the line end is
  // dropped.
  const Case cases[] = {
      {"root", "", "", "0", "/${USER}", "/root", "root"},
      {"ot", "ro", "", "0", "/${USER}", "/ot", "ot"},
      {"ot", "ro", "", "1", "/${USER}", "/root", "ot"},
      // Only the length of "RemovePrefix" counts, not its text.
      {"root", "", "xy", "0", "/${USER}", "/ot", "root"},
      {"root", "", "abcd", "0", "/${USER}", "/root", "root"},
      {"root", "", "", "0", "/${USER}-${USER}\r\n", "/root-root", "root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.job_user) + " prefix " + c.user_prefix + " remove " + c.remove_prefix);
    // The table is not reset between cases, so every option that a row varies is set again, even
    // to an empty value.
    set_option(OPTSRC_CONFIG, "UserPrefix", c.user_prefix);
    set_option(OPTSRC_CONFIG, "RemovePrefix", c.remove_prefix);
    set_option(OPTSRC_CONFIG, "DirPrefix", c.dir_prefix);
    set_option(OPTSRC_CONFIG, "Out", (dir_.path() + c.out).c_str());
    set_option(OPTSRC_CONFIG, "UserUMask", "027");
    const std::string expected_dir = dir_.path() + c.expected_dir;
    existing(c.expected_dir);
    // A fresh modifiable copy, because the call takes a pointer it can write through and the table
    // holds constant text.
    std::string job_user = c.job_user;
    test::CapturedLog log;
    DeliveryTarget target;
    ASSERT_EQ(prepare_delivery_target(job_user.data(), target), DeliveryOutcome::Ready);
    EXPECT_EQ(target.account.name, "root");
    EXPECT_EQ(target.account.uid, 0u);
    EXPECT_EQ(target.output_directory, expected_dir);
    // The mode is 0666 without the bits of the mask: 027 leaves 0640.
    EXPECT_EQ(target.output_file_mode, 0640u);
    EXPECT_NE(std::find(target.groups.begin(), target.groups.end(), target.account.gid), target.groups.end());
    // The directory the output is made in, clear of the descriptors that
    // the conversion closes.
    struct stat reached {}, named {};
    ASSERT_EQ(::fstat(target.output_place.get(), &reached), 0);
    ASSERT_EQ(::stat(expected_dir.c_str(), &named), 0);
    // Equal inode numbers show that the open descriptor and the expected path lead to the same
    // directory.
    EXPECT_EQ(reached.st_ino, named.st_ino);
    EXPECT_GT(target.output_place.get(), 4);
    EXPECT_EQ(log.messages(), (Lines{"[DEBUG] user identified: root",
                                     "[DEBUG] output directory name generated: " + expected_dir,
                                     "[DEBUG] user information prepared"}));
  }
}

TEST_F(DeliveryTargetTest, LowerCaseRetryLowersTheJobUserName) {
  // LowerCase is not set here, so the retry rests on its default. The name is tried as given first
  // and lowered only after that lookup fails.
  set_option(OPTSRC_CONFIG, "Out", (dir_.path() + "/${USER}").c_str());
  existing("root");
  std::string job_user = "RoOT";
  test::CapturedLog log;
  DeliveryTarget target;
  ASSERT_EQ(prepare_delivery_target(job_user.data(), target), DeliveryOutcome::Ready);
  EXPECT_EQ(job_user, "root");
  EXPECT_EQ(log.messages(), (Lines{"[DEBUG] unknown user: RoOT", "[DEBUG] trying lower case user name: root",
                                   "[DEBUG] user identified: root",
                                   "[DEBUG] output directory name generated: " + dir_ / "root",
                                   "[DEBUG] user information prepared"}));
}

TEST_F(DeliveryTargetTest, OnlyAsciiLettersAreLowered) {
  set_option(OPTSRC_CONFIG, "AnonUser", "");
  // The two leading bytes lie outside ASCII and must come through unchanged, as must the digit,
  // the hyphen and the underscore; only V and Z change. The lowered name stays in the buffer
  // although the job is refused.
  std::string job_user = "\xc3\x89Ve-9_Z";
  test::CapturedLog log;
  DeliveryTarget target;
  EXPECT_EQ(prepare_delivery_target(job_user.data(), target), DeliveryOutcome::Refused);
  EXPECT_EQ(job_user, "\xc3\x89ve-9_z");
}

TEST_F(DeliveryTargetTest, UnknownUserFallsBackToTheAnonymousAccount) {
  struct Case {
    const char* lower_case;
    const char* anon_user;
    DeliveryOutcome outcome;
    Lines lines;
  };
  const std::string anon_dir = dir_ / "anon ${USER}";
  // An empty AnonUser refuses the job, while one that names no account is a failure of the setup.
  // The refusal shows the name as it stands by then, so it is lowered when the retry has run.
  const Case cases[] = {
      {"0", "", DeliveryOutcome::Refused, {"[STATUS] anonymous access denied: NoSuchVx"}},
      {"1", "", DeliveryOutcome::Refused,
       {"[DEBUG] unknown user: NoSuchVx", "[DEBUG] trying lower case user name: nosuchvx",
        "[STATUS] anonymous access denied: nosuchvx"}},
      {"0", "nosuch-anon-vx", DeliveryOutcome::Failed,
       {"[ERROR] username for anonymous access unknown: nosuch-anon-vx"}},
      {"0", "root", DeliveryOutcome::Ready,
       {"[DEBUG] unknown user: NoSuchVx", "[DEBUG] output directory name generated: " + anon_dir,
        "[DEBUG] user information prepared"}},
  };
  ::mkdir(anon_dir.c_str(), 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LowerCase ") + c.lower_case + " AnonUser " + c.anon_user);
    set_option(OPTSRC_CONFIG, "LowerCase", c.lower_case);
    set_option(OPTSRC_CONFIG, "AnonUser", c.anon_user);
    set_option(OPTSRC_CONFIG, "AnonDirName", anon_dir.c_str());
    set_option(OPTSRC_CONFIG, "AnonUmask", "002");
    // Set anew for each case, since the row with LowerCase on changes the buffer.
    std::string job_user = "NoSuchVx";
    test::CapturedLog log;
    DeliveryTarget target;
    ASSERT_EQ(prepare_delivery_target(job_user.data(), target), c.outcome);
    EXPECT_EQ(log.messages(), c.lines);
    if (c.outcome == DeliveryOutcome::Ready) {
      EXPECT_EQ(target.account.name, "root");
      // Taken literally: no placeholder is replaced in "AnonDirName".
      EXPECT_EQ(target.output_directory, anon_dir);
      // AnonUmask applies here instead of UserUMask: 0666 without 002 is 0664.
      EXPECT_EQ(target.output_file_mode, 0664u);
    }
  }
}

}  // namespace
}  // namespace vellumix
