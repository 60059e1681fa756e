#pragma once

// How many job records each owner keeps, so that one account's jobs never
// push out another account's records and the file stays bounded: each
// account keeps its newest per_account, the anonymous jobs together their
// newest anonymous, and when all owners together pass total, the owner with
// the most records gives up its oldest (the owner of the newest record
// first among equals, then the one with the oldest record). An owner thus
// loses records to another only while it has more of them than that one.
#include <cstddef>
#include <string>
#include <vector>

namespace vellumix::printer_app {

struct RecordShares {
  std::size_t per_account = 5000;
  std::size_t anonymous = 500;
  std::size_t total = 20000;
};

// owners: the owner of each record, oldest first. True at each record that
// goes.
std::vector<bool> records_beyond_shares(const std::vector<const std::string*>& owners, const RecordShares& shares);

}  // namespace vellumix::printer_app
