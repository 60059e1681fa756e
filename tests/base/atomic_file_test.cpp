#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "base/directory_fd.h"
#include "common/test_helpers.h"
#include "e2e/small_tmpfs.h"

namespace vellumix {
namespace {

std::vector<std::string> sorted_entries(const std::string& dir) {
  std::vector<std::string> entries = test::directory_entries(dir);
  std::sort(entries.begin(), entries.end());
  return entries;
}

// What stands in the directory before the write, and what a write must
// leave: the new text under the name, mode 0600, nothing else beside it
// and a file a planted link points at untouched.
TEST(AtomicFileTest, ReplaceFileLeavesTheNewTextAndNothingElse) {
  struct Case {
    const char* what;
    std::function<void(const test::TempDir&)> before;
    std::vector<std::string> entries;  // besides "victim"
  };
  const Case cases[] = {
      {"no older file", [](const test::TempDir&) {}, {"records"}},
      {"an older file", [](const test::TempDir& dir) { test::write_file(dir / "records", "older\n"); }, {"records"}},
      {"a private file left by a writer that was killed",
       [](const test::TempDir& dir) { test::write_file(dir / "records.new", "half"); }, {"records"}},
      {"a link planted at the private name",
       [](const test::TempDir& dir) { ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "records.new").c_str()), 0); },
       {"records"}},
      {"a link planted at the name",
       [](const test::TempDir& dir) { ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "records").c_str()), 0); },
       {"records"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::write_file(dir / "victim", "victim's own");
    c.before(dir);
    ASSERT_EQ(replace_file(dir / "records", "new text\n"), 0);
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "records").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(test::read_file(dir / "records"), "new text\n");
    EXPECT_EQ(test::read_file(dir / "victim"), "victim's own");
    std::vector<std::string> entries = c.entries;
    entries.push_back("victim");
    EXPECT_EQ(sorted_entries(dir.path()), entries);
  }
}

// The named form (for a writer that opens the file again by its path)
// never takes over what stands at its private name, and a file that
// cannot take its final name keeps its private one until it is discarded.
TEST(AtomicFileTest, NamedFormRefusesAPlantedNameAndKeepsTheOlderFile) {
  test::TempDir dir;
  test::write_file(dir / "victim", "victim's own");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / "state.saving-1").c_str()), 0);
  const UniqueFd place = open_directory(dir.path().c_str());
  {
    AtomicFile planted = AtomicFile::create(place.get(), "state.saving-1", AtomicFile::Form::named);
    EXPECT_FALSE(planted);
    EXPECT_EQ(errno, EEXIST);
  }
  EXPECT_EQ(test::read_file(dir / "victim"), "victim's own");
  ASSERT_EQ(::unlink((dir / "state.saving-1").c_str()), 0);

  // A directory in the way of the final name fails the rename.
  test::make_dirs(dir / "state/inside");
  AtomicFile file = AtomicFile::create(place.get(), "state.saving-2", AtomicFile::Form::named);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file.named());
  ASSERT_EQ(::write(file.fd(), "new", 3), 3);
  EXPECT_NE(file.publish("state"), 0);
  EXPECT_TRUE(test::exists(dir / "state/inside"));
  EXPECT_TRUE(test::exists(dir / "state.saving-2"));
  file.discard();
  EXPECT_EQ(sorted_entries(dir.path()), (std::vector<std::string>{"state", "victim"}));
}

// A full disk during the write: the older file stays as it was, and
// nothing of the new one is left.
TEST(AtomicFileTest, AFailedWriteLeavesTheOlderFile) {
  if (const auto why = e2e::cannot_mount()) GTEST_SKIP() << *why;
  test::TempDir dir;
  const std::string disk = dir / "disk";
  const e2e::SmallTmpfs tmpfs(disk, 64 * 1024);
  if (const auto why = tmpfs.error()) GTEST_SKIP() << *why;
  test::write_file(disk + "/records", "older\n");
  const std::string text(256 * 1024, 'x');
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(disk.c_str(), &vfs), 0);
  // The fault is there: the new text cannot fit.
  ASSERT_LT(static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize, text.size());
  EXPECT_EQ(replace_file(disk + "/records", text), ENOSPC);
  EXPECT_EQ(test::read_file(disk + "/records"), "older\n");
  EXPECT_EQ(sorted_entries(disk), std::vector<std::string>{"records"});
}

}  // namespace
}  // namespace vellumix
