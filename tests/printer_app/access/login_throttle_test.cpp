/*
 * Drives LoginThrottle and LogRateLimit with made-up times, so windows of a minute pass without
 * waiting. record_failure notes a wrong password for a name, and refused tells whether a try is to
 * be turned away at a given time. The throttle is built with the number of different failures that
 * locks a name and the length of the window.
 */
#include "printer_app/access/login_throttle.h"

#include <gtest/gtest.h>

namespace vellumix::printer_app {
namespace {

using std::chrono::seconds;
using Clock = LoginThrottle::Clock;

TEST(LoginThrottleTest, AFewFailuresLockTheNameForTheRestOfTheWindow) {
  LoginThrottle throttle(5, seconds(60));
  const Clock::time_point t0{};
  // Four different guesses at 0 to 3 seconds stay one below the limit of 5; the one at 5 seconds
  // locks the name. The window still ends at 60, counted from the first failure and not from the
  // last.
  for (int i = 0; i < 4; ++i) throttle.record_failure("alice", "guess" + std::to_string(i), t0 + seconds(i));
  EXPECT_FALSE(throttle.refused("alice", "right", t0 + seconds(5)));
  throttle.record_failure("alice", "guess5", t0 + seconds(5));
  EXPECT_TRUE(throttle.refused("alice", "right", t0 + seconds(5)));
  EXPECT_TRUE(throttle.refused("alice", "right", t0 + seconds(59)));
  EXPECT_FALSE(throttle.refused("bob", "right", t0 + seconds(6))) << "another name is not locked with it";
  EXPECT_FALSE(throttle.refused("Alice", "right", t0 + seconds(6)));
  EXPECT_FALSE(throttle.refused("alice", "right", t0 + seconds(60))) << "the window is over";
  // A new window counts from its own first failure.
  throttle.record_failure("alice", "late", t0 + seconds(61));
  // One failure out of 5 so far: the old window's five are gone.
  EXPECT_FALSE(throttle.refused("alice", "right", t0 + seconds(62)));
}

TEST(LoginThrottleTest, ARetriedWrongPasswordIsNoNewGuess) {
  LoginThrottle throttle(5, seconds(60));
  const Clock::time_point t0{};
  // Fifty failures with one password count as a single guess, but that password itself is refused
  // until the window ends.
  for (int i = 0; i < 50; ++i) throttle.record_failure("alice", "stale", t0);
  EXPECT_TRUE(throttle.refused("alice", "stale", t0 + seconds(1))) << "answered without PAM";
  EXPECT_FALSE(throttle.refused("alice", "right", t0 + seconds(1))) << "one wrong password does not lock the name";
  EXPECT_FALSE(throttle.refused("alice", "stale", t0 + seconds(60)));
}

TEST(LoginThrottleTest, FailuresOfAnOldWindowDoNotCount) {
  LoginThrottle throttle(3, seconds(60));
  const Clock::time_point t0{};
  throttle.record_failure("alice", "a", t0);
  throttle.record_failure("alice", "b", t0 + seconds(1));
  // At 70 seconds the window of the first two is over, so this is failure 1 of 3 and not the
  // third.
  throttle.record_failure("alice", "c", t0 + seconds(70));
  EXPECT_FALSE(throttle.refused("alice", "right", t0 + seconds(71)));
}

TEST(LoginThrottleTest, ASprayOfNamesIsForgottenAsItExpires) {
  // With a limit of 1, a name's first failure locks it.
  LoginThrottle throttle(1, seconds(60));
  const Clock::time_point t0{};
  for (int i = 0; i < 10000; ++i) throttle.record_failure("name" + std::to_string(i), "x", t0);
  EXPECT_TRUE(throttle.refused("name9999", "right", t0 + seconds(1)));
  // At 61 seconds the first 10000 windows have run out, while those begun here last until 121.
  for (int i = 0; i < 10000; ++i) throttle.record_failure("late" + std::to_string(i), "x", t0 + seconds(61));
  EXPECT_FALSE(throttle.refused("name1", "right", t0 + seconds(62)));
  EXPECT_TRUE(throttle.refused("late1", "right", t0 + seconds(62)));
}

TEST(LogRateLimitTest, OneLinePerIntervalWithTheCountHeldBack) {
  LogRateLimit limit(seconds(1));
  const Clock::time_point t0{};
  // Starts at 99 to show that allow sets it to 0 when nothing was held back.
  unsigned long held = 99;
  EXPECT_TRUE(limit.allow(t0, held));
  EXPECT_EQ(held, 0u);
  EXPECT_FALSE(limit.allow(t0 + std::chrono::milliseconds(300), held));
  EXPECT_FALSE(limit.allow(t0 + std::chrono::milliseconds(900), held));
  EXPECT_TRUE(limit.allow(t0 + seconds(1), held));
  // The calls at 300 and 900 ms were held back; the next line let through reports both.
  EXPECT_EQ(held, 2u);
}

}  // namespace
}  // namespace vellumix::printer_app
