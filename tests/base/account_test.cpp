/*
 * Looks up accounts that are known in advance: root, whose ids are 0 on every Linux system, and a
 * made-up name that must give no value, then repeats lookups from eight threads at once.
 */
#include "base/account.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace vellumix {
namespace {

TEST(AccountTest, AccountIdsHoldTheIdsAndEveryGroup) {
  const std::optional<AccountIds> root = account_ids("root");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->name, "root");
  EXPECT_EQ(root->uid, 0u);
  EXPECT_EQ(root->gid, 0u);
  EXPECT_NE(std::find(root->groups.begin(), root->groups.end(), gid_t{0}), root->groups.end());
  EXPECT_FALSE(account_ids("vellumix-no-such-account").has_value());
  EXPECT_FALSE(find_account("vellumix-no-such-account").has_value());
}

// The printer application looks accounts up from many client threads.
TEST(AccountTest, LookupsFromSeveralThreadsAtOnceAgree) {
  std::vector<std::thread> threads;
  // Each thread counts in its own element and the vector never grows while they run, so no lock is
  // needed; the totals are read after the joins.
  std::vector<int> wrong(8, 0);
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 200; ++i) {
        const std::optional<UserRecord> root = find_account("root");
        const std::optional<UserRecord> nobody = find_account("nobody");
        // A system without a nobody account passes; one whose uid reads 0 counts as wrong.
        if (!root || root->name != "root" || root->uid != 0 || (nobody && nobody->uid == 0)) ++wrong[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace vellumix
