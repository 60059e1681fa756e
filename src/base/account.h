#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vellumix {

// The fields of a user database entry that delivery works with.
struct UserRecord {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
};

// Looks name up in the user database; nothing when it has no entry.
std::optional<UserRecord> find_account(const char* name);

}  // namespace vellumix
