// A job's temporary directory whose random name is already taken. The
// kernel's random source is replaced in this program, so that the names
// meet on purpose and the backend itself carries no switch for it.
#include <gtest/gtest.h>
#include <sys/random.h>

#include <cstring>
#include <string>

#include "common/test_helpers.h"
#include "delivery/job_temp_dir.h"

namespace {

// How many of the next calls give zero bytes rather than random ones.
int g_zero_calls = 0;

}  // namespace

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int) noexcept {
  if (g_zero_calls > 0) {
    --g_zero_calls;
    std::memset(buffer, 0, length);
    return static_cast<ssize_t>(length);
  }
  // Distinct bytes for each call after that: all that the retry needs.
  static unsigned char next = 1;
  std::memset(buffer, next++, length);
  return static_cast<ssize_t>(length);
}

namespace vellumix {
namespace {

TEST(TempDirNameCollisionTest, ATakenNameIsTriedAgainWithNewBytes) {
  test::TempDir tmp;
  g_zero_calls = 2;
  JobTempDir first = JobTempDir::create(tmp.path());
  JobTempDir second = JobTempDir::create(tmp.path());
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  // The second met the first's name, then took one of its own.
  EXPECT_EQ(first.path().substr(first.path().size() - 32), std::string(32, '0'));
  EXPECT_EQ(g_zero_calls, 0);
  EXPECT_NE(first.path(), second.path());
  EXPECT_TRUE(test::exists(second.path()));
}

TEST(TempDirNameCollisionTest, NamesThatAreAlwaysTakenEndTheTriesWithAnError) {
  test::TempDir tmp;
  g_zero_calls = 1;
  JobTempDir first = JobTempDir::create(tmp.path());
  ASSERT_TRUE(first);
  g_zero_calls = 1000;
  errno = 0;
  const JobTempDir second = JobTempDir::create(tmp.path());
  EXPECT_FALSE(second);
  EXPECT_EQ(errno, EEXIST);
  // Tried again, a few times, not without end.
  const int tries = 1000 - g_zero_calls;
  EXPECT_GE(tries, 2);
  EXPECT_LE(tries, 20);
  EXPECT_EQ(test::directory_entries(tmp.path()).size(), 1u);
  EXPECT_TRUE(test::exists(first.path()));
}

}  // namespace
}  // namespace vellumix
