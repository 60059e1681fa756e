#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace vellumix {

// The supplementary groups of name with base_group among them, as the group
// database lists them: asked with room for 32 groups, and once more with
// the room the database asked for when that was too little. Nothing when
// the query fails.
std::optional<std::vector<gid_t>> query_group_list(const char* name, gid_t base_group);

}  // namespace vellumix
