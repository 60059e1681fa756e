#pragma once

// An account as the application acts for it: who logged in, whose PDFs a
// page lists, whom the file-access helper becomes.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vellumix::printer_app {

struct AccountIds {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

// The account's ids and groups; nothing when there is no such account.
std::optional<AccountIds> account_ids(const std::string& name);

}  // namespace vellumix::printer_app
