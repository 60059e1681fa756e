#pragma once

// A login's password, checked as every request's login is: a login that
// PAM accepted a moment ago is taken from the password cache; otherwise
// PAM answers, and a refusal takes as long whether the name has a password
// or not (see stand_in_hash.h), so the time of an answer does not tell
// which names are accounts. A refusal forgets the name's cached login.
#include <chrono>
#include <functional>
#include <string>

#include "printer_app/access/password_cache.h"

namespace vellumix::printer_app {

// The steps that reach outside the process, apart for the tests.
struct PasswordSteps {
  // PAM's check: true with the account name PAM settled on.
  std::function<bool(const std::string& user, const std::string& password, std::string& account)> pam;
  std::function<bool(const std::string& user)> has_password_hash;
  std::function<void(const std::string& password)> spend_password_hash;
};

class PasswordCheck {
 public:
  PasswordCheck(PasswordSteps steps, PasswordCache::Clock::duration memory, std::size_t capacity);

  // True when user's password is right; account then names the account.
  bool verify(const std::string& user, const std::string& password, PasswordCache::Clock::time_point now,
              std::string& account);
  // A login refused before the check (the throttle's brake): the cached one
  // goes too.
  void forget(const std::string& user) { cache_.forget(user); }

 private:
  const PasswordSteps steps_;
  PasswordCache cache_;
};

}  // namespace vellumix::printer_app
