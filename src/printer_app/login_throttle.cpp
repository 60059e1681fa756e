/*
 * Counts failed logins by name within a time window and, separately, thins out repeated log lines.
 * Callers pass in the time, and each class guards its state with its own mutex.
 */
#include "printer_app/login_throttle.h"

namespace vellumix::printer_app {
namespace {
// A spray of made-up names leaves one entry each; past this many, the
// expired ones go.
constexpr std::size_t kPruneAt = 4096;
}  // namespace

bool LoginThrottle::locked(const std::string& name, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  if (now - it->second.window_start >= window_) {
    entries_.erase(it);
    return false;
  }
  return it->second.failures >= max_failures_;
}

void LoginThrottle::record_failure(const std::string& name, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (entries_.size() >= kPruneAt) forget_expired(now);
  Entry& entry = entries_[name];
  // A new name and an expired one start alike, with a count of 1 after this call. Later failures
  // do not move window_start, so a lock ends window_ after the first failure, not the last.
  if (entry.failures == 0 || now - entry.window_start >= window_) {
    entry.window_start = now;
    entry.failures = 0;
  }
  ++entry.failures;
}

// Takes no lock: record_failure calls it with mutex_ held, and locking again would deadlock.
void LoginThrottle::forget_expired(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.window_start >= window_)
      it = entries_.erase(it);
    else
      ++it;
  }
}

// suppressed is written only on true: after one allowed line and three refused ones, the next
// allowed call reports 3 and counting restarts at 0.
bool LogRateLimit::allow(LoginThrottle::Clock::time_point now, unsigned long& suppressed) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (logged_ && now - last_ < interval_) {
    ++suppressed_;
    return false;
  }
  logged_ = true;
  last_ = now;
  suppressed = suppressed_;
  suppressed_ = 0;
  return true;
}

}  // namespace vellumix::printer_app
