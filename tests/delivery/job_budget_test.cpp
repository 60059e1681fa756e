/*
 * Checks that byte counts are worded in the largest binary unit that divides them exactly, and
 * that the limit message uses the same wording.
 */
#include "delivery/job_budget.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vellumix {
namespace {

TEST(JobBudgetTest, ByteSizes) {
  EXPECT_EQ(byte_size_text(std::uint64_t{4} << 30), "4 GiB");
  // 1536 MiB is one and a half GiB, so it stays in MiB rather than being rounded.
  EXPECT_EQ(byte_size_text(std::uint64_t{1536} << 20), "1536 MiB");
  EXPECT_EQ(byte_size_text(65536), "64 KiB");
  EXPECT_EQ(byte_size_text(1000), "1000 bytes");
  EXPECT_EQ(byte_size_text(1), "1 byte");
  EXPECT_EQ(budget_reason(std::uint64_t{1} << 40), "job output limit of 1 TiB reached");
}

}  // namespace
}  // namespace vellumix
