#pragma once

// The memory of logins that PAM accepted a moment ago, so that a client
// sending the same credentials with every request (IPP clients, browsers)
// is not checked by PAM, a hash computation of tens of milliseconds, every
// time. Only a keyed digest of the name and password is kept (see
// keyed_digest.h), for a fixed time counted from PAM's answer: a hit does
// not extend it, so a changed password, a locked or expired account takes
// effect within that time at the latest, and at once after any failed login
// for the name (forget). Bounded: the oldest entry makes room. Thread-safe
// (PAPPL runs a thread per client).
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "printer_app/access/keyed_digest.h"

namespace vellumix::printer_app {

class PasswordCache {
 public:
  using Clock = std::chrono::steady_clock;

  PasswordCache(Clock::duration lifetime, std::size_t capacity);

  // The account name PAM settled on when user proved password less than
  // the lifetime before now.
  std::optional<std::string> find(const std::string& user, const std::string& password, Clock::time_point now);
  // proved: when the check that accepted the password began.
  void remember(const std::string& user, const std::string& password, const std::string& account,
                Clock::time_point proved);
  void forget(const std::string& user);

 private:
  struct Entry {
    KeyedDigest::Digest digest;
    std::string account;
    Clock::time_point proved;
  };
  void make_room(Clock::time_point now);

  const Clock::duration lifetime_;
  const std::size_t capacity_;
  const KeyedDigest key_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;  // by the user name given
};

}  // namespace vellumix::printer_app
