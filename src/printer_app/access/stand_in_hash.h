#pragma once

// What makes a failed login take as long for a name without a password as
// for an account with one. pam_unix computes the password hash only when
// the account has one: a name that does not exist, a system account ("*")
// or a locked one ("!") is refused in a few milliseconds, a wrong password
// of a real account in tens. The same hash, over the password given,
// against a setting of no account, spends the missing time as real work.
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
