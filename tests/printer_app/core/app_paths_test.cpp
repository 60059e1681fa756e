/*
 * Checks where the state file, spool and sockets go with and without an application directory,
 * then how a private directory is prepared on a real file system. The second test reads modes back
 * with stat, because the return value alone would not show a directory left open or a link
 * followed.
 */
#include "printer_app/core/app_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/test_helpers.h"

namespace vellumix::printer_app {
namespace {

TEST(AppPathsTest, DefaultPlacesAndTheApplicationDirectory) {
  const AppPaths system = app_paths_for("");
  EXPECT_EQ(system.state_file, "/var/lib/vellumix-printer-app/vellumix-printer-app.state");
  EXPECT_EQ(system.spool_dir, "/var/lib/vellumix-printer-app/spool");
  EXPECT_EQ(system.socket_dir, "/run/vellumix-printer-app");  // a directory of its own, never /run/NAME.sock
  const AppPaths mine = app_paths_for("/srv/app");
  EXPECT_EQ(mine.state_file, "/srv/app/vellumix-printer-app.state");
  EXPECT_EQ(mine.spool_dir, "/srv/app/spool");
  EXPECT_EQ(mine.socket_dir, "/srv/app/run");
}

TEST(AppPathsTest, PrivateDirectoriesAreMadeOrTightenedAndLinksRefused) {
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(make_private_directory(dir / "new", error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so nothing beyond
  // 0700 passes.
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // The chmod after creation gives exactly 0777, whatever the umask took away.
  test::make_dirs(dir / "open");
  ::chmod((dir / "open").c_str(), 0777);
  ASSERT_TRUE(make_private_directory(dir / "open", error)) << error;
  ASSERT_EQ(::stat((dir / "open").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // 0755 differs from 0700, so a chmod that went through the link would show in the target's mode.
  test::make_dirs(dir / "elsewhere");
  ::chmod((dir / "elsewhere").c_str(), 0755);
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "link").c_str()), 0);
  EXPECT_FALSE(make_private_directory(dir / "link", error));
  ASSERT_EQ(::stat((dir / "elsewhere").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "the link's target was changed";

  // Giving a directory to another uid takes root, so other runs leave this part out.
  if (test::running_as_root()) {
    test::make_dirs(dir / "theirs");
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(make_private_directory(dir / "theirs", error));
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace vellumix::printer_app
