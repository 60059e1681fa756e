#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vellumix {

// The fields of a user database entry that delivery works with.
struct UserRecord {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
};

// Looks name up in the user database; nothing when it has no entry. Safe
// to call from several threads at once.
std::optional<UserRecord> find_account(const char* name);

// An account as a process acts for it: its entry and all its groups, the
// ids that a drop to it takes.
struct AccountIds : UserRecord {
  std::vector<gid_t> groups;
};

// The account's ids, and its groups as the group database lists them for
// the name the user database gives; nothing when there is no such account
// or its groups cannot be had.
std::optional<AccountIds> account_ids(const std::string& name);

}  // namespace vellumix
