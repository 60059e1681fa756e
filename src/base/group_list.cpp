/*
 * Asks getgrouplist for an account's groups, sizing the second try by the count the first wrote
 * back.
 */
#include "base/group_list.h"

#include <grp.h>

namespace vellumix {

std::optional<std::vector<gid_t>> query_group_list(const char* name, gid_t base_group) {
  int capacity = 32;
  std::vector<gid_t> groups(static_cast<std::size_t>(capacity));
  int answer = ::getgrouplist(name, base_group, groups.data(), &capacity);
  // For 40 groups the first call returns -1 and sets capacity to 40.
  if (answer == -1 && capacity > 0) {
    groups.assign(static_cast<std::size_t>(capacity), 0);
    answer = ::getgrouplist(name, base_group, groups.data(), &capacity);
  }
  if (answer < 0) return std::nullopt;
  groups.resize(static_cast<std::size_t>(answer));
  return groups;
}

}  // namespace vellumix
