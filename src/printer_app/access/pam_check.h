#pragma once

// Checks a password with PAM: authentication and account management of the
// given service.
#include <string>

namespace vellumix::printer_app {

// True when PAM accepts user with password; account_name then holds the
// name PAM settled on (modules may map the name given).
bool pam_password_ok(const std::string& service, const std::string& user, const std::string& password,
                     std::string& account_name);

}  // namespace vellumix::printer_app
