/*
 * Decides which records go by counting, for each owner, how many of its oldest are dropped. Each
 * owner is first cut to its own share, then the largest owner at the time gives up one record,
 * again and again, until the total fits.
 */
#include "printer_app/records/record_shares.h"

#include <string_view>
#include <unordered_map>

#include "printer_app/core/app_context.h"

namespace vellumix::printer_app {
namespace {

struct Owner {
  std::vector<std::size_t> records;  // indices, oldest first
  std::size_t dropped = 0;           // the first ones of records
  std::size_t kept() const { return records.size() - dropped; }
  std::size_t oldest() const { return records[dropped]; }
};

}  // namespace

std::vector<bool> records_beyond_shares(const std::vector<const std::string*>& owners, const RecordShares& shares) {
  std::vector<bool> drop(owners.size(), false);
  if (owners.empty()) return drop;
  std::unordered_map<std::string_view, Owner> by_owner;
  for (std::size_t i = 0; i < owners.size(); ++i) by_owner[*owners[i]].records.push_back(i);

  std::size_t kept = owners.size();
  for (auto& [name, owner] : by_owner) {
    const std::size_t share = name == kAnonymousUser ? shares.anonymous : shares.per_account;
    if (owner.kept() > share) {
      owner.dropped = owner.kept() - share;
      kept -= owner.dropped;
    }
  }
  const Owner* newest = &by_owner[*owners.back()];
  // kept is above zero here, so some owner still has a record and largest is not null. With total
  // 10 and A and B at 6 each, B owning the newest record, B drops one, then A, ending at 5 and 5.
  while (kept > shares.total) {
    Owner* largest = nullptr;
    for (auto& [name, owner] : by_owner) {
      if (owner.kept() == 0) continue;
      if (largest == nullptr || owner.kept() > largest->kept() ||
          (owner.kept() == largest->kept() && largest != newest &&
           (&owner == newest || owner.oldest() < largest->oldest())))
        largest = &owner;
    }
    ++largest->dropped;
    --kept;
  }
  for (const auto& [name, owner] : by_owner) {
    for (std::size_t i = 0; i < owner.dropped; ++i) drop[owner.records[i]] = true;
  }
  return drop;
}

}  // namespace vellumix::printer_app
