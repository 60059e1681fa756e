#pragma once

// How long PAM takes over a password it computes the hash of: the median
// of the last few such checks. pam_unix on Debian 12 computes a yescrypt
// hash twice for an account's password, right or wrong, and none for a
// name without one; a refusal of such a name waits as long, so the time of
// an answer does not say whether the name has a password. Measured rather
// than assumed: the hash method, its cost and the PAM stack are the
// machine's. Thread-safe.
#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>

namespace vellumix::printer_app {

class CheckPace {
 public:
  using Duration = std::chrono::steady_clock::duration;

  void record(Duration taken);
  // Nothing before the first check.
  std::optional<Duration> typical() const;

 private:
  static constexpr std::size_t kKept = 15;
  mutable std::mutex mutex_;
  std::array<Duration, kKept> recent_{};
  std::size_t count_ = 0;  // checks recorded, of which the last kKept are kept
};

}  // namespace vellumix::printer_app
