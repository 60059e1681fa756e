#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/account.h"
#include "base/unique_fd.h"

namespace vellumix {

// Whose job this is and where its result goes; filled by
// prepare_delivery_target, read by the conversion.
struct DeliveryTarget {
  UserRecord account;
  std::string output_directory;
  mode_t output_file_mode = 0;
  // The account's supplementary groups: the conversion runs with them.
  std::vector<gid_t> groups;
  // The output directory as its walk reached it (a path descriptor): the
  // output file is made and removed through it, so a link that the walk
  // followed (an administrator's, in a directory of root's) is not looked
  // up again, and no rename above it later redirects anything.
  UniqueFd output_place;
};

enum class DeliveryOutcome {
  Ready,    // the target is filled and its directory exists
  Refused,  // no account and anonymous access switched off: status 5
  Failed,   // status 5, reason logged
};

// Finds the account for job_user (lowering job_user in place for the
// lower-case retry), falls back to the anonymous account, works out the
// output directory and makes it. Out of memory propagates as
// std::bad_alloc.
DeliveryOutcome prepare_delivery_target(char* job_user, DeliveryTarget& target);

}  // namespace vellumix
