// The clock PAPPL's job clean-up reads: moved for one thread and one
// clean-up only, the C library's time() everywhere else.
#include "printer_app/server/clean_up_clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace vellumix::printer_app {
namespace {

TEST(CleanUpClock, MovedOnOneThreadForOneCleanUp) {
  ASSERT_TRUE(clean_up_clock_is_ours());
  const std::time_t now = std::time(nullptr);
  {
    const CleanUpCutOff cut_off(now - 5);
    std::time_t stored = 0;
    const std::time_t seen = std::time(&stored);
    EXPECT_NEAR(static_cast<double>(seen), static_cast<double>(now + 55), 1.0) << "the clean-up would not cut at now - 5";
    EXPECT_EQ(stored, seen);
    std::time_t other = 0;
    std::thread([&] { other = std::time(nullptr); }).join();
    EXPECT_NEAR(static_cast<double>(other), static_cast<double>(now), 1.0) << "another thread's clock moved too";
  }
  EXPECT_NEAR(static_cast<double>(std::time(nullptr)), static_cast<double>(now), 1.0) << "the clock stayed moved";
}

}  // namespace
}  // namespace vellumix::printer_app
