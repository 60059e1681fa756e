#include "printer_app/access/password_check.h"

#include <optional>
#include <utility>

namespace vellumix::printer_app {

PasswordCheck::PasswordCheck(PasswordSteps steps, PasswordCache::Clock::duration memory, std::size_t capacity)
    : steps_(std::move(steps)), cache_(memory, capacity) {}

bool PasswordCheck::verify(const std::string& user, const std::string& password, PasswordCache::Clock::time_point now,
                           std::string& account) {
  if (std::optional<std::string> known = cache_.find(user, password, now)) {
    account = std::move(*known);
    return true;
  }
  if (steps_.pam(user, password, account)) {
    cache_.remember(user, password, account, now);
    return true;
  }
  cache_.forget(user);
  if (!steps_.has_password_hash(user)) steps_.spend_password_hash(password);
  return false;
}

}  // namespace vellumix::printer_app
