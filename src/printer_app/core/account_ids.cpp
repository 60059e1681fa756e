/*
 * Looks an account up in the system's user and group databases and copies the result out, because
 * the passwd entry's strings live in a local buffer.
 */
#include "printer_app/core/account_ids.h"

#include <grp.h>
#include <pwd.h>

namespace vellumix::printer_app {

std::optional<AccountIds> account_ids(const std::string& name) {
  passwd entry {};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::nullopt;
  AccountIds ids;
  ids.name = found->pw_name;
  ids.uid = found->pw_uid;
  ids.gid = found->pw_gid;
  int count = 64;
  ids.groups.resize(static_cast<std::size_t>(count));
  while (::getgrouplist(found->pw_name, found->pw_gid, ids.groups.data(), &count) < 0) {
    // On a short array getgrouplist sets count to the number needed: with 100 groups the first
    // call turns 64 into 100 and the second fits. A count that did not grow would loop forever, so
    // it ends the lookup.
    if (count <= static_cast<int>(ids.groups.size())) return std::nullopt;
    ids.groups.resize(static_cast<std::size_t>(count));
  }
  ids.groups.resize(static_cast<std::size_t>(count));
  return ids;
}

}  // namespace vellumix::printer_app
