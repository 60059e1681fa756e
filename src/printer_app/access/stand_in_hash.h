#pragma once

// Which names pam_unix computes a password hash for, and the work of one
// such hash. pam_unix computes the hash only when the account has one: a
// name that does not exist, a system account ("*") or a locked one ("!")
// is refused in a millisecond, a wrong password of a real account in tens.
#include <string>

namespace vellumix::printer_app {

// True when the account exists and holds a password hash that pam_unix
// will compute (not empty, not locked with "!" or "*").
bool has_password_hash(const std::string& user);

// Computes the password hash of libxcrypt's preferred method at its
// default cost, which passwd and chpasswd give Debian's accounts through
// pam_unix ("yescrypt" in common-password), and forgets the result.
void spend_password_hash(const std::string& password);

}  // namespace vellumix::printer_app
