/*
 * Runs prepare_output_directory inside a new temporary directory and checks its return value, the
 * mode and owner found on disk, and the log lines. Mask and account settings go in through the
 * global option table, which the fixture resets before and after each test. Most cases use an
 * account with the process's own ids, so giving the owner needs no root. The last test uses the
 * global hook g_after_directory_made to swap a link in between the making of one level and the
 * next step.
 */
#include "delivery/output_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/captured_log.h"
#include "common/test_helpers.h"
#include "config/option_table.h"
#include "delivery/directory_seam.h"

namespace vellumix {
namespace {

using Lines = std::vector<std::string>;

// Uses lstat, so a link left in the directory's place reports its own mode, not its target's. The
// mask drops the file type but keeps the sticky bit, which a mask of 0777 would lose. On a missing
// path the zeroed struct gives 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

uid_t owner_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_uid;
}

// The mask can only be read by setting another, so it is 0 for a moment and then put back.
mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

class OutputDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_options();
    ::chmod(dir_.path().c_str(), 0755);
    // The name differs from "nobody", so a case turns the account anonymous just by setting
    // AnonUser to "vxself".
    self_ = {"vxself", ::geteuid(), ::getegid(), "/"};
  }
  void TearDown() override {
    // The hook outlives the fixture, and a failed ASSERT leaves a test before its own reset, so it
    // is cleared here too.
    g_after_directory_made = nullptr;
    reset_options();
  }
  test::TempDir dir_;
  UserRecord self_;
};

TEST_F(OutputDirectoryTest, NewDirectoryGetsMaskedModeAndOwner) {
  struct Case {
    const char* anon_user;
    const char* user_mask;
    const char* anon_mask;
    mode_t mode;
    const char* kind;
  };
  // The mode is 0777 without the bits of the mask that applies: 022 gives 0755. An anonymous
  // account takes AnonUmask, so 002 gives 0775 plus the sticky bit, 01775, while 027 leaves nobody
  // else write access and stays at 0750. A user's directory gets no sticky bit even at 0777.
  const Case cases[] = {
      {"nobody", "077", "0", 0700, "user"},
      {"nobody", "022", "0", 0755, "user"},
      // The account counts as anonymous by its name alone. The shared
      // directory that others may write is sticky, as /tmp is.
      {"vxself", "077", "0", 01777, "anonymous"},
      {"vxself", "077", "002", 01775, "anonymous"},
      {"vxself", "077", "027", 0750, "anonymous"},
      {"nobody", "0", "0", 0777, "user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.user_mask + " " + c.anon_mask);
    set_option(OPTSRC_CONFIG, "AnonUser", c.anon_user);
    set_option(OPTSRC_CONFIG, "UserUMask", c.user_mask);
    set_option(OPTSRC_CONFIG, "AnonUmask", c.anon_mask);
    test::CapturedLog log;
    // The kind and both masks make the name unique, so each case meets a directory that does not
    // exist yet. The two slashes at the end must be gone from the caller's string afterwards.
    std::string directory = dir_ / (std::string("out-") + c.kind + c.user_mask + c.anon_mask + "//");
    const std::string trimmed = directory.substr(0, directory.size() - 2);

    ASSERT_TRUE(prepare_output_directory(directory, self_, {}));
    EXPECT_EQ(directory, trimmed);
    EXPECT_EQ(mode_of(trimmed), c.mode);
    EXPECT_EQ(owner_of(trimmed), self_.uid);
    // Whatever mask the case asked for, the process must be left with 077.
    EXPECT_EQ(current_umask(), 077);
    const std::string kind = c.kind;
    EXPECT_EQ(log.messages(), (Lines{"[STATUS] directory created: " + trimmed,
                                     "[DEBUG] " + kind + " output directory created: " + trimmed,
                                     "[DEBUG] owner set for output directory: vxself",
                                     "[DEBUG] user information prepared"}));
  }
}

TEST_F(OutputDirectoryTest, ExistingDirectoryIsLeftAlone) {
  const std::string existing = dir_ / "existing";
  // mkdir is subject to the umask, and 077 would cut 0751 to 0700, so the mode is set again with
  // chmod.
  ASSERT_EQ(::mkdir(existing.c_str(), 0751), 0);
  ::chmod(existing.c_str(), 0751);
  UserRecord other = self_;
  // With a foreign uid, an attempt to change the owner would show: as root in the owner, otherwise
  // as a failed call.
  other.uid = self_.uid + 1;
  test::CapturedLog log;
  std::string directory = existing;
  ASSERT_TRUE(prepare_output_directory(directory, other, {}));
  EXPECT_EQ(mode_of(existing), 0751);
  EXPECT_EQ(owner_of(existing), self_.uid);
  EXPECT_EQ(log.messages(), (Lines{"[DEBUG] user information prepared"}));
}

TEST_F(OutputDirectoryTest, RegularFileInTheWayFails) {
  const std::string file = dir_ / "file";
  test::write_file(file, "x");
  test::CapturedLog log;
  std::string directory = file;
  EXPECT_FALSE(prepare_output_directory(directory, self_, {}));
  EXPECT_EQ(log.messages(), (Lines{"[ERROR] failed to create directory: " + file,
                                   "[ERROR] failed to create user output directory: " + file}));
  EXPECT_EQ(test::read_file(file), "x");
}

// Another account's directory: as root the owner is given, otherwise the
// change is refused and the step fails.
TEST_F(OutputDirectoryTest, OwnerGoesToTheAccount) {
  UserRecord other{"vxother", 4243, 4243, "/"};
  const std::string target = dir_ / "other";
  test::CapturedLog log;
  std::string directory = target;
  if (test::running_as_root()) {
    ASSERT_TRUE(prepare_output_directory(directory, other, {}));
    struct stat st {};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4243u);
    EXPECT_EQ(st.st_gid, 4243u);
  } else {
    EXPECT_FALSE(prepare_output_directory(directory, other, {}));
    const Lines lines = log.messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[ERROR] failed to set owner for output directory: vxother");
  }
}

// A link put in place of a level just made, the last or one above it, must
// not pass the mode or the owner on to what it points at, nor lead the
// making of the levels below into it.
TEST_F(OutputDirectoryTest, LinkSwappedInAfterCreationIsNotFollowed) {
  struct Case {
    const char* path;     // below the test directory
    const char* swapped;  // the level that becomes a link
  };
  const Case cases[] = {{"last", "last"}, {"upper/lower", "upper"}, {"a/b/c", "b"}};
  // The hook's lambda captures nothing, so what it uses must have static storage.
  static std::string victim;
  static std::string swapped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The link's target holds a directory of each name the job makes.
    victim = dir_ / (std::string("victim-") + c.swapped);
    // The empty name comes first because it makes the target itself, the parent of the other
    // three.
    for (const char* name : {"", "/last", "/lower", "/c"}) {
      ASSERT_EQ(::mkdir((victim + name).c_str(), 0700), 0);
      ::chmod((victim + name).c_str(), 0700);
    }
    swapped = c.swapped;
    // Removing the level works because it is still empty at this point; levels with other names
    // pass untouched.
    g_after_directory_made = [](int parent_fd, const char* name) {
      if (swapped != name) return;
      ::unlinkat(parent_fd, name, AT_REMOVEDIR);
      (void)!::symlinkat(victim.c_str(), parent_fd, name);
    };
    // With no mask the mode would be 0777, so a chmod that went through the link would stand out
    // against 0700.
    set_option(OPTSRC_CONFIG, "UserUMask", "0");
    UserRecord other{"vxother", 4243, 4243, "/"};
    const std::string path = dir_ / c.path;
    test::CapturedLog log;
    std::string directory = path;
    EXPECT_FALSE(prepare_output_directory(directory, other, {}));
    const Lines lines = log.messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[ERROR] failed to create user output directory: " + path);
    for (const char* name : {"", "/last", "/lower", "/c"}) {
      SCOPED_TRACE(victim + name);
      EXPECT_EQ(mode_of(victim + name), 0700);
      EXPECT_EQ(owner_of(victim + name), ::geteuid());
    }
    g_after_directory_made = nullptr;
  }
}

}  // namespace
}  // namespace vellumix
