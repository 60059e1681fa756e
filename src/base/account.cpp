#include "base/account.h"

#include <pwd.h>

namespace vellumix {

std::optional<UserRecord> find_account(const char* name) {
  const passwd* entry = ::getpwnam(name);
  if (entry == nullptr) return std::nullopt;
  return UserRecord{entry->pw_name, entry->pw_uid, entry->pw_gid, entry->pw_dir ? entry->pw_dir : ""};
}

}  // namespace vellumix
