/*
 * Looks an account up in the user database, then adds its groups; failure of either step yields
 * nothing.
 */
#include "base/account.h"

#include <pwd.h>

#include <cerrno>

#include "base/group_list.h"

namespace vellumix {

std::optional<UserRecord> find_account(const char* name) {
  passwd entry{};
  passwd* found = nullptr;
  // Holds the strings entry points to, so they are copied out before returning; doubling stops at
  // 1 MiB.
  std::vector<char> buffer(16384);
  // A larger entry asks for more room (a home on a long path).
  while (::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  // Null both for an unknown name and for a failed lookup; callers cannot tell which.
  if (found == nullptr) return std::nullopt;
  return UserRecord{found->pw_name, found->pw_uid, found->pw_gid, found->pw_dir ? found->pw_dir : ""};
}

std::optional<AccountIds> account_ids(const std::string& name) {
  std::optional<UserRecord> record = find_account(name.c_str());
  if (!record) return std::nullopt;
  std::optional<std::vector<gid_t>> groups = query_group_list(record->name.c_str(), record->gid);
  if (!groups) return std::nullopt;
  return AccountIds{std::move(*record), std::move(*groups)};
}

}  // namespace vellumix
