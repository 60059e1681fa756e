#pragma once

// A login's password, checked as every request's login is: a login that
// PAM accepted a moment ago is taken from the password cache; otherwise
// PAM answers, and a refusal of a name without a password hash (no such
// account, a system or a locked one) waits as long as PAM takes over an
// account's password (see check_pace.h), so the time of an answer does not
// tell which names are accounts. Until PAM has checked one account's
// password since the start, the stand-in is one hash of the machine's
// method (see stand_in_hash.h). A refusal forgets the name's cached login.
#include <chrono>
#include <functional>
#include <string>

#include "printer_app/access/check_pace.h"
#include "printer_app/access/password_cache.h"

namespace vellumix::printer_app {

// The steps that reach outside the process, apart for the tests.
struct PasswordSteps {
  using Clock = PasswordCache::Clock;
  // PAM's check: true with the account name PAM settled on.
  std::function<bool(const std::string& user, const std::string& password, std::string& account)> pam;
  std::function<bool(const std::string& user)> has_password_hash;
  std::function<void(const std::string& password)> spend_password_hash;
  std::function<Clock::time_point()> now;
  std::function<void(Clock::time_point)> sleep_until;
};

class PasswordCheck {
 public:
  PasswordCheck(PasswordSteps steps, PasswordCache::Clock::duration memory, std::size_t capacity);

  // True when user's password is right; account then names the account.
  bool verify(const std::string& user, const std::string& password, std::string& account);
  // A login refused before the check (the throttle's brake): the cached one
  // goes too.
  void forget(const std::string& user) { cache_.forget(user); }

 private:
  const PasswordSteps steps_;
  PasswordCache cache_;
  CheckPace pace_;
};

// The steps of the machine: PAM's service, libxcrypt, the steady clock.
PasswordSteps machine_password_steps(const std::string& pam_service);

}  // namespace vellumix::printer_app
