/*
 * Decides a login in order of cost: the cache first, then PAM, and after a refusal a delay that
 * stands in for the hash PAM did not compute. One start time, taken before the lookup, serves as
 * the cache's time of proof, the origin of the measured pace and the base of the delay.
 */
#include "printer_app/access/password_check.h"

#include <optional>
#include <thread>
#include <utility>

#include "printer_app/access/pam_check.h"
#include "printer_app/access/stand_in_hash.h"

namespace vellumix::printer_app {

PasswordCheck::PasswordCheck(PasswordSteps steps, PasswordCache::Clock::duration memory, std::size_t capacity)
    : steps_(std::move(steps)), cache_(memory, capacity) {}

bool PasswordCheck::verify(const std::string& user, const std::string& password, std::string& account) {
  const PasswordCache::Clock::time_point start = steps_.now();
  if (std::optional<std::string> known = cache_.find(user, password, start)) {
    account = std::move(*known);
    return true;
  }
  if (steps_.pam(user, password, account)) {
    pace_.record(steps_.now() - start);
    // Stored with the start, not the end, of the check, so the time PAM took counts against the
    // entry's lifetime.
    cache_.remember(user, password, account, start);
    return true;
  }
  cache_.forget(user);
  if (steps_.has_password_hash(user)) {
    // PAM had a hash to compute for this name, so the refusal's duration is a fair sample for the
    // pace.
    pace_.record(steps_.now() - start);
  } else if (const std::optional<CheckPace::Duration> typical = pace_.typical()) {
    // The wait is counted from start, so time already spent is included: with a typical 40 ms and
    // a refusal after 1 ms, it sleeps about 39 ms.
    steps_.sleep_until(start + *typical);
  } else {
    steps_.spend_password_hash(password);
  }
  return false;
}

PasswordSteps machine_password_steps(const std::string& pam_service) {
  return PasswordSteps{
      [pam_service](const std::string& user, const std::string& password, std::string& account) {
        return pam_password_ok(pam_service, user, password, account);
      },
      has_password_hash, spend_password_hash, [] { return PasswordCache::Clock::now(); },
      [](PasswordCache::Clock::time_point until) { std::this_thread::sleep_until(until); }};
}

}  // namespace vellumix::printer_app
