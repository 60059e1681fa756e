/*
 * Runs commands through run_shell_command and decodes each result as a wait status, the form
 * system() returns.
 */
#include "base/shell_runner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

namespace vellumix {
namespace {

TEST(ShellRunnerTest, ResultReadsLikeSystem) {
  struct Case {
    const char* command;
    int exit_code;
  };
  const Case cases[] = {{"true", 0}, {"exit 3", 3}, {"false", 1}, {"/nonexistent/program", 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const int result = run_shell_command(c.command);
    // WEXITSTATUS has a meaning only after a normal exit, so this is asserted first.
    ASSERT_TRUE(WIFEXITED(result));
    EXPECT_EQ(WEXITSTATUS(result), c.exit_code);
  }
}

}  // namespace
}  // namespace vellumix
