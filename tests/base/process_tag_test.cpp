/*
 * Checks that a tag counts as running only when process id and start both match.
 */
#include "base/process_tag.h"

#include <gtest/gtest.h>

namespace vellumix {
namespace {

TEST(ProcessTagTest, RunningMeansTheSameProcessIdAndStart) {
  const ProcessTag self = own_process_tag();
  EXPECT_TRUE(tag_is_running(self));
  // A live id with another start, as after id reuse.
  EXPECT_FALSE(tag_is_running(ProcessTag{self.pid, self.start + 1}));
  EXPECT_FALSE(tag_is_running(ProcessTag{0x7ffffffe, 1}));
}

}  // namespace
}  // namespace vellumix
