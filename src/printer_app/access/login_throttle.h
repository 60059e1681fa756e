#pragma once

// The brake on password guessing: after a few failed logins for one user
// name within a window, further attempts for that name fail at once,
// without asking PAM, until the window is over. Nothing sleeps: a locked
// name costs a lookup. A password that already failed for the name in the
// window is no new guess: clients that retry their one wrong password (a
// stale queue, ipptool answering each 401 again) fail without PAM and
// without locking the account. Passwords are kept only as keyed hashes.
// Thread-safe (PAPPL runs a thread per client).
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vellumix::printer_app {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  LoginThrottle(int max_failures, Clock::duration window);

  // True while name has used up its failures for the current window, or
  // when password already failed for it in the window.
  bool refused(const std::string& name, const std::string& password, Clock::time_point now);
  void record_failure(const std::string& name, const std::string& password, Clock::time_point now);

 private:
  struct Entry {
    Clock::time_point window_start;
    int failures = 0;
    std::vector<std::uint64_t> failed;  // keyed hashes of the failed passwords
  };
  void forget_expired(Clock::time_point now);
  std::uint64_t fingerprint(const std::string& password) const;

  const int max_failures_;
  const Clock::duration window_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::string key_;  // random, for this process only
};

// At most one line per interval: failures are logged without letting a
// guesser fill the log. allow() reports how many lines were held back.
class LogRateLimit {
 public:
  explicit LogRateLimit(LoginThrottle::Clock::duration interval) : interval_(interval) {}
  bool allow(LoginThrottle::Clock::time_point now, unsigned long& suppressed);

 private:
  const LoginThrottle::Clock::duration interval_;
  std::mutex mutex_;
  LoginThrottle::Clock::time_point last_{};
  bool logged_ = false;
  unsigned long suppressed_ = 0;
};

}  // namespace vellumix::printer_app
