// Which job records go when an owner or the whole file is past its share.
#include "printer_app/records/record_shares.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer_app/core/app_context.h"

namespace vellumix::printer_app {
namespace {

// Two limits act in turn here: an owner above its own share loses its oldest records, then a total
// still above 8 costs the owner holding the most.
TEST(RecordShares, OldestOfTheLargestShareGoFirst) {
  // Small shares: 3 per account, 2 anonymous, 8 in all.
  const RecordShares shares{3, 2, 8};
  const std::string A = kAnonymousUser;
  // With nine records in a, b, c order, each owner holds 3 and only the total is one over. The
  // newest record, index 8, is c's, so c loses its oldest, index 2.
  const struct {
    const char* what;
    std::vector<std::string> owners;  // oldest first
    std::vector<std::size_t> dropped;
  } cases[] = {
      {"within every share", {"a", "b", A, "a", A, "a"}, {}},
      {"an account beyond its share loses its oldest", {"a", "b", "a", "a", "b", "a"}, {0}},
      {"anonymous jobs beyond theirs lose their oldest", {A, "a", A, "a", A}, {0}},
      {"a flood of one account costs only it", {"b", "a", "a", "c", "a", "a", "a", "a", "a"}, {1, 2, 4, 5}},
      {"past the total, the newest record's owner pays among equals",
       {"a", "b", "c", "a", "b", "c", "a", "b", "c"}, {2}},
      {"past the total, the largest owner pays, oldest record first",
       {"b", "a", "b", "a", "c", "a", "b", "c", "d"}, {0}},
      {"past the total by several, down to equal shares",
       {"a", "a", "a", "b", "b", "b", "c", "c", "c", "d", "d"}, {0, 3, 6}},
  };
  for (const auto& c : cases) {
    std::vector<const std::string*> owners;
    // The pointers borrow the strings of the table row, so c must stay a reference to that row
    // while they are used.
    for (const std::string& owner : c.owners) owners.push_back(&owner);
    const std::vector<bool> drop = records_beyond_shares(owners, shares);
    std::vector<std::size_t> dropped;
    // Indices come out ascending, so each row's expected list must be ascending too.
    for (std::size_t i = 0; i < drop.size(); ++i) {
      if (drop[i]) dropped.push_back(i);
    }
    EXPECT_EQ(dropped, c.dropped) << c.what;
  }
}

}  // namespace
}  // namespace vellumix::printer_app
