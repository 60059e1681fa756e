/*
 * Counts distinct failed passwords per name in a window that starts at the first failure and does
 * not slide. The caller asks refused before checking a password and calls record_failure when the
 * check fails; a success clears nothing, so failures last until the window ends. LogRateLimit is
 * separate, with its own mutex and count of held-back lines.
 */
#include "printer_app/access/login_throttle.h"

#include <algorithm>
#include <random>

namespace vellumix::printer_app {
namespace {
// A spray of made-up names leaves one entry each; past this many, the
// expired ones go.
constexpr std::size_t kPruneAt = 4096;
}  // namespace

LoginThrottle::LoginThrottle(int max_failures, Clock::duration window) : max_failures_(max_failures), window_(window) {
  std::random_device random;
  for (int i = 0; i < 4; ++i) key_ += std::to_string(random());
}

std::uint64_t LoginThrottle::fingerprint(const std::string& password) const {
  return std::hash<std::string>{}(key_ + '\0' + password);
}

bool LoginThrottle::refused(const std::string& name, const std::string& password, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  if (now - it->second.window_start >= window_) {
    entries_.erase(it);
    return false;
  }
  const std::vector<std::uint64_t>& failed = it->second.failed;
  return it->second.failures >= max_failures_ ||
         std::find(failed.begin(), failed.end(), fingerprint(password)) != failed.end();
}

void LoginThrottle::record_failure(const std::string& name, const std::string& password, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (entries_.size() >= kPruneAt) forget_expired(now);
  Entry& entry = entries_[name];
  // A new entry has 0 failures, so its unset window_start is never compared.
  if (entry.failures == 0 || now - entry.window_start >= window_) entry = Entry{now, 0, {}};
  const std::uint64_t print = fingerprint(password);
  // Two threads may both pass refused with the same password before either records it; the second
  // adds nothing.
  if (std::find(entry.failed.begin(), entry.failed.end(), print) != entry.failed.end()) return;
  entry.failed.push_back(print);
  ++entry.failures;
}

void LoginThrottle::forget_expired(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.window_start >= window_)
      it = entries_.erase(it);
    else
      ++it;
  }
}

bool LogRateLimit::allow(LoginThrottle::Clock::time_point now, unsigned long& suppressed) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (logged_ && now - last_ < interval_) {
    ++suppressed_;
    return false;
  }
  logged_ = true;
  last_ = now;
  // Written only when a line is allowed: with a 1 s interval, calls at 0, 0.3, 0.6 and 1 s let the
  // first and last through, reporting 0 and 2.
  suppressed = suppressed_;
  suppressed_ = 0;
  return true;
}

}  // namespace vellumix::printer_app
