#pragma once

#include <string>

#include "delivery/account.h"

namespace vellumix {

// Makes sure the output directory exists. A new one gets mode 0777 less
// "AnonUmask" (when the account is the "AnonUser" account) or "UserUMask",
// and the account as its owner, both set through a descriptor reached from
// the deepest directory that existed before, without following a link at
// any level made on the way. directory is trimmed of trailing slashes in
// place. Returns false on failure (logged). Runs under the file-creation
// mask 0 and leaves 077 in force.
bool prepare_output_directory(std::string& directory, const UserRecord& account);

}  // namespace vellumix
