#include "frontend/entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "config/paths.h"
#include "config/root_dir.h"

namespace vellumix {
namespace {

TEST(EntryTest, ShellIsSetOnlyWhenUnset) {
  char prog[] = "vellumix";
  char extra[] = "x";
  char* argv[] = {prog, extra, nullptr};

  ::setenv("SHELL", "/bin/custom", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(backend_main(2, argv), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(std::getenv("SHELL"), "/bin/custom");

  ::unsetenv("SHELL");
  testing::internal::CaptureStderr();
  EXPECT_EQ(backend_main(2, argv), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(std::getenv("SHELL")), std::string(root_dir()) + "/usr/bin/sh");
}

// Linux gives an exec'd program at least its name, so an empty vector is
// only reachable by calling the entry directly.
TEST(EntryTest, EmptyArgumentVectorPrintsUsage) {
  char* argv[] = {nullptr};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(backend_main(0, argv), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Usage: vellumix job-id user title copies options [file]\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace vellumix
