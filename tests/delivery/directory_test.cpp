/*
 * Checks how missing levels of a path are made from the top down, taking mode and owner from the
 * directory above, and how the helpers that change a directory's mode or owner treat links. Path
 * tests send their text through make_path, then compare the result code, the trimmed text, the
 * captured log and what lies on disk. Tests of interference use the seam hook to alter the tree
 * between the making of one level and the next step. Options, umask, hook and working directory
 * belong to the whole process, so they are put back after use. Some ownership tests run only as
 * root, one only without it.
 */
#include "delivery/directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "common/captured_log.h"
#include "common/test_helpers.h"
#include "config/option_table.h"
#include "delivery/directory_seam.h"

namespace vellumix {
namespace {

using test::TempDir;

// Plain numbers are enough for chown, so no such account has to exist. The two differ so that a
// swap of user and group would show.
constexpr uid_t kOtherUid = 1234;
constexpr gid_t kOtherGid = 5678;

// Uses lstat, so a link is reported as a link and not as its target. If the call fails, the test
// is marked failed and the caller gets an all-zero status.
struct stat status_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The mask drops the file type bits but keeps setuid, setgid and sticky, which the mode table
// needs for its 01777 row.
mode_t mode_of(const std::string& path) { return status_of(path).st_mode & 07777; }

// mkdir filters its mode through the umask, so the exact mode is set by a separate chmod. A failed
// ASSERT here leaves only this helper, and the calling test goes on.
void make_dir(const std::string& path, mode_t mode) {
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Runs make_directory_path on a writable copy of path and hands back the
// text as the call left it.
int make_path(std::string& path, bool quiet) {
  // The callee cuts trailing slashes in the buffer itself, so it needs writable, NUL-terminated
  // text. Reading the buffer back as a C string then yields the shortened path.
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  int result = make_directory_path(buf.data(), quiet);
  path = buf.data();
  return result;
}

// Gives each test default options, a known umask and its own temporary directory. The umask must
// be fixed because it decides the modes of new levels.
class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_options();
    saved_umask_ = ::umask(022);
  }
  void TearDown() override {
    // The hook set by a test captures that test's locals by reference, so it must not be reachable
    // once the test has returned.
    g_after_directory_made = nullptr;
    ::umask(saved_umask_);
    reset_options();
  }
  // The seam hook is a plain function pointer; this routes it to a lambda.
  static void set_hook(std::function<void(int, const char*)> hook) {
    hook_ = std::move(hook);
    // Only a lambda without captures converts to a function pointer. This one can do without
    // because hook_ is static.
    g_after_directory_made = [](int fd, const char* name) { hook_(fd, name); };
  }
  static inline std::function<void(int, const char*)> hook_;
  TempDir dir_;
  mode_t saved_umask_ = 022;
};

TEST_F(DirectoryTest, MakesMissingLevelsTopDownWithParentModeUnderUmask) {
  struct Case {
    mode_t top_mode;
    mode_t umask;
    mode_t first_new;  // the parent's bits under the mask
    mode_t second_new;  // the first new level's bits under the mask again
  };
  // A new level has the parent's mode less the umask bits: 0775 under 022 gives 0755, and 0751
  // under 077 gives 0700. With 01777 and an empty mask, the sticky bit passes down to both levels
  // too.
  const Case cases[] = {
      {0755, 022, 0755, 0755},
      {0775, 022, 0755, 0755},
      {0751, 077, 0700, 0700},
      {01777, 0, 01777, 01777},
      {0700, 0, 0700, 0700},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("top mode " + std::to_string(c.top_mode) + " umask " + std::to_string(c.umask));
    const std::string top = dir_ / ("x" + std::to_string(row++));
    make_dir(top, c.top_mode);
    // Two levels are missing, so z has to take its mode from the freshly made y and not from the
    // top directory.
    std::string path = top + "/y/z//";
    test::CapturedLog log;
    ::umask(c.umask);
    EXPECT_EQ(make_path(path, false), 0);
    ::umask(022);
    EXPECT_EQ(path, top + "/y/z") << "trailing slashes are trimmed in the caller's text";
    EXPECT_EQ(mode_of(top + "/y"), c.first_new);
    EXPECT_EQ(mode_of(top + "/y/z"), c.second_new);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"[STATUS] directory created: " + top + "/y",
                                                        "[STATUS] directory created: " + top + "/y/z"}));
  }
}

TEST_F(DirectoryTest, NewLevelsTakeTheParentsOwnerAndGroup) {
  if (!test::running_as_root()) GTEST_SKIP() << "giving directories another owner needs root";
  const std::string top = dir_ / "home";
  make_dir(top, 0750);
  ASSERT_EQ(::chown(top.c_str(), kOtherUid, kOtherGid), 0);
  // Each round uses its own subtree, so both really have two levels to make. Otherwise the quiet
  // round could be silent merely because nothing was missing.
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    std::string path = top + (quiet ? "/q/r" : "/a/b");
    test::CapturedLog log;
    EXPECT_EQ(make_path(path, quiet), 0);
    // Cutting the last two characters removes the final "/r" or "/b", which leaves the upper of
    // the two new levels.
    for (const std::string& level : {path.substr(0, path.size() - 2), path}) {
      const struct stat st = status_of(level);
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << level;
      EXPECT_EQ(st.st_uid, kOtherUid) << level;
      EXPECT_EQ(st.st_gid, kOtherGid) << level;
    }
    EXPECT_EQ(log.messages().size(), quiet ? 0u : 2u);
  }
}

TEST_F(DirectoryTest, ExistingDirectoriesAndFailures) {
  make_dir(dir_ / "x", 0755);
  test::write_file(dir_ / "file", "not a directory");
  ASSERT_EQ(::symlink((dir_ / "x").c_str(), (dir_ / "link").c_str()), 0);
  // The name alone fills the text buffer, so the whole path cannot fit. The expected log line is
  // itself cut at kMaxText.
  const std::string too_long = dir_ / ("x/" + std::string(kTextBufferSize, 'a'));
  // The process id keeps the name from meeting an existing entry in the working directory.
  const std::string missing_relative = "vellumix-missing-" + std::to_string(::getpid()) + "/sub";
  struct Case {
    std::string path;
    bool quiet;
    int result;
    std::vector<std::string> messages;
    std::string created;  // a directory that must exist afterwards
  };
  // An error names the level that stopped the walk, not the whole request: for file/sub/deeper it
  // is file. A link to a directory counts as an existing directory, and a doubled slash stays in
  // the logged text although x/y is what gets made. In these expressions / binds before +, so the
  // path is joined before the message is.
  const Case cases[] = {
      {"/", false, 0, {}, "/"},
      {"//", false, 0, {}, "/"},
      {dir_.path(), false, 0, {}, dir_.path()},
      {dir_ / "link/", false, 0, {}, dir_ / "x"},
      {dir_ / "x//y", false, 0, {"[STATUS] directory created: " + dir_ / "x//y"}, dir_ / "x/y"},
      {dir_ / "file", false, 1, {"[ERROR] failed to create directory: " + dir_ / "file"}, ""},
      {dir_ / "file/sub/deeper", false, 1, {"[ERROR] failed to create directory: " + dir_ / "file"}, ""},
      {dir_ / "file/sub", true, 1, {}, ""},
      {missing_relative, false, 1,
       {"[ERROR] failed to create directory: " + missing_relative.substr(0, missing_relative.find('/'))}, ""},
      {too_long, false, 1, {"[ERROR] " + ("failed to create directory: " + too_long).substr(0, kMaxText)}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 200));
    std::string path = c.path;
    test::CapturedLog log;
    EXPECT_EQ(make_path(path, c.quiet), c.result);
    EXPECT_EQ(log.messages(), c.messages);
    if (!c.created.empty()) {
      EXPECT_TRUE(S_ISDIR(status_of(c.created).st_mode));
    }
  }
  // A relative path whose first part does not exist fails without making that part.
  EXPECT_FALSE(test::exists(missing_relative.substr(0, missing_relative.find('/'))));
  EXPECT_FALSE(test::exists(dir_ / "x/a")) << "an over-long path touches nothing";
  EXPECT_TRUE(S_ISREG(status_of(dir_ / "file").st_mode));
}

// Counterpart to the missing relative path: once the first part exists, the levels below it are
// made relative to the working directory. The old directory is saved first and restored at the
// end, since later tests share it.
TEST_F(DirectoryTest, RelativePathUnderAnExistingFirstPart) {
  char saved_cwd[kTextBufferSize];
  ASSERT_NE(::getcwd(saved_cwd, sizeof saved_cwd), nullptr);
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  make_dir("rel", 0755);
  std::string path = "rel/a/b/";
  EXPECT_EQ(make_path(path, true), 0);
  EXPECT_EQ(path, "rel/a/b");
  EXPECT_TRUE(S_ISDIR(status_of(dir_ / "rel/a/b").st_mode));
  ASSERT_EQ(::chdir(saved_cwd), 0);
}

// Covers the race in which a level is absent at first but present when its turn comes. A directory
// found there is accepted without a message of its own; a regular file makes the call fail with an
// error for that level.
TEST_F(DirectoryTest, LevelMadeMeanwhileByAnotherJob) {
  struct Case {
    const char* name;
    bool make_directory;  // else the other job leaves a regular file
    int result;
  };
  for (const Case& c : {Case{"dir", true, 0}, Case{"file", false, 1}}) {
    SCOPED_TRACE(c.name);
    const std::string top = dir_ / c.name;
    make_dir(top, 0755);
    // As soon as the first missing level exists, another job makes the next.
    set_hook([&](int, const char* name) {
      // The hook receives just the last component of the new level, so this limits the
      // interference to the moment after a was made.
      if (std::string(name) != "a") return;
      if (c.make_directory) {
        ::mkdir((top + "/a/b").c_str(), 0755);
      } else {
        test::write_file(top + "/a/b", "");
      }
    });
    std::string path = top + "/a/b";
    test::CapturedLog log;
    EXPECT_EQ(make_path(path, false), c.result);
    std::vector<std::string> expected = {"[STATUS] directory created: " + top + "/a"};
    if (!c.make_directory) expected.push_back("[ERROR] failed to create directory: " + path);
    EXPECT_EQ(log.messages(), expected);
  }
}

TEST_F(DirectoryTest, DirectorySwappedForLinkLeavesTheTargetAlone) {
  const std::string home = dir_ / "home";
  const std::string target = dir_ / "target";
  make_dir(home, 0755);
  make_dir(target, 0755);
  // As root the new level would get another owner than the target has, so a
  // change that followed the link would show on the target.
  if (test::running_as_root()) {
    ASSERT_EQ(::chown(home.c_str(), kOtherUid, kOtherGid), 0);
  }
  const struct stat before = status_of(target);
  set_hook([&](int parent_fd, const char* name) {
    // AT_REMOVEDIR makes unlinkat act as rmdir; without it a directory is not removed. Working
    // from the parent's descriptor puts the link exactly where the new level was.
    ASSERT_EQ(::unlinkat(parent_fd, name, AT_REMOVEDIR), 0);
    ASSERT_EQ(::symlinkat(target.c_str(), parent_fd, name), 0);
  });
  std::string path = home + "/pdf";
  test::CapturedLog log;
  // The call still succeeds: the level was made, and the owner change that the link prevented is
  // only logged as a debug message.
  EXPECT_EQ(make_path(path, false), 0);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "[STATUS] directory created: " + path,
                                "[DEBUG] failed to set owner on directory: " + path + " (non fatal)"}));
  const struct stat after = status_of(target);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_TRUE(S_ISLNK(status_of(path).st_mode));
}

TEST_F(DirectoryTest, OwnerThatCannotBeSetIsNotFatal) {
  if (test::running_as_root()) GTEST_SKIP() << "root may give any owner; the swap test covers the failure as root";
  struct stat tmp {};
  // The test needs a parent whose owner this process cannot hand on, yet in which it may create
  // entries. A /tmp of its own would let the owner change succeed.
  if (::stat("/tmp", &tmp) != 0 || tmp.st_uid == ::geteuid() || ::access("/tmp", W_OK) != 0) {
    VELLUMIX_CANNOT_RUN("needs a writable /tmp owned by another user");
  }
  const std::string made = "/tmp/vellumix-owner-" + std::to_string(::getpid());
  std::string path = made + "/sub";
  test::CapturedLog log;
  EXPECT_EQ(make_path(path, false), 0);
  // Only the first level logs an owner failure. Its own subdirectory has a parent that already
  // belongs to this user, so nothing has to be given away there.
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "[STATUS] directory created: " + made,
                                "[DEBUG] failed to set owner on directory: " + made + " (non fatal)",
                                "[STATUS] directory created: " + path}));
  // This tree lies outside dir_, so the fixture's temporary directory does not cover it.
  test::remove_tree(made);
}

TEST_F(DirectoryTest, ChangeHelpersRefuseLinksAndNonDirectories) {
  make_dir(dir_ / "d", 0755);
  test::write_file(dir_ / "f", "");
  ASSERT_EQ(::symlink((dir_ / "d").c_str(), (dir_ / "l").c_str()), 0);
  struct Case {
    const char* name;
    int result;
    int error;
  };
  // The kernel reports a final link under O_DIRECTORY as ENOTDIR.
  const Case cases[] = {{"d", 0, 0}, {"l", -1, ENOTDIR}, {"f", -1, ENOTDIR}, {"missing", -1, ENOENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / c.name;
    // Successful calls need not clear errno, so it is zeroed before each call to keep a value from
    // an earlier row out of the comparison.
    errno = 0;
    EXPECT_EQ(change_directory_mode(path.c_str(), 0711), c.result);
    EXPECT_EQ(errno, c.error);
    errno = 0;
    // Giving the directory to its present owner, with -1 to leave the group alone, needs no
    // privilege, so this also works without root.
    EXPECT_EQ(change_directory_owner(path.c_str(), ::geteuid(), static_cast<gid_t>(-1)), c.result);
    EXPECT_EQ(errno, c.error);
  }
  EXPECT_EQ(mode_of(dir_ / "d"), 0711u) << "only the real directory changed, once";
}

TEST_F(DirectoryTest, ChangeOwnerSetsUserAndGroupOrGroupOnly) {
  if (!test::running_as_root()) GTEST_SKIP() << "giving directories another owner needs root";
  const std::string d = dir_ / "d";
  make_dir(d, 0755);
  ASSERT_EQ(change_directory_owner(d.c_str(), kOtherUid, kOtherGid), 0);
  EXPECT_EQ(status_of(d).st_uid, kOtherUid);
  EXPECT_EQ(status_of(d).st_gid, kOtherGid);
  // A user id of -1 means no change, so only the group moves to 0 and the user from the previous
  // call must remain.
  ASSERT_EQ(change_directory_owner(d.c_str(), static_cast<uid_t>(-1), 0), 0);
  EXPECT_EQ(status_of(d).st_uid, kOtherUid);
  EXPECT_EQ(status_of(d).st_gid, 0u);
  ASSERT_EQ(::symlink(d.c_str(), (dir_ / "l").c_str()), 0);
  EXPECT_EQ(change_directory_owner((dir_ / "l").c_str(), 0, 0), -1);
  EXPECT_EQ(status_of(d).st_uid, kOtherUid) << "the link's target keeps its owner";
}

}  // namespace
}  // namespace vellumix
