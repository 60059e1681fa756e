#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/account.h"
#include "base/unique_fd.h"

namespace vellumix {

// Makes sure the output directory exists. A new one gets mode 0777 less
// "AnonUmask" (when the account is the "AnonUser" account; with the sticky
// bit when others may write it) or "UserUMask", and the account as its
// owner, both set through the descriptor of the directory just made. Levels
// in places the account controls are made with its identity (groups are its
// supplementary groups), so links there lead only where the account itself
// may create. directory is trimmed of trailing slashes in place. Returns
// false on failure (logged). Runs under the file-creation mask 0 and leaves
// 077 in force. place, when given, gets a path descriptor of the directory
// as it was reached, for the output file to be made and removed through.
bool prepare_output_directory(std::string& directory, const UserRecord& account, const std::vector<gid_t>& groups,
                              UniqueFd* place = nullptr);

}  // namespace vellumix
