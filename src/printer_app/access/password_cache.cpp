/*
 * Remembers accepted logins in a map guarded by one mutex, keyed by the user name as given, with
 * one entry for each name. Looking up and storing both reduce the name and password to a digest
 * under the same key, and a lookup succeeds only while the entry is young enough and the digests
 * agree. Callers pass in the time, so the clock is not read here.
 */
#include "printer_app/access/password_cache.h"

#include <algorithm>

namespace vellumix::printer_app {

// At least one entry: with a capacity of 0, make_room would reach its last step with an empty map
// and erase end().
PasswordCache::PasswordCache(Clock::duration lifetime, std::size_t capacity)
    : lifetime_(lifetime), capacity_(std::max<std::size_t>(capacity, 1)) {}

std::optional<std::string> PasswordCache::find(const std::string& user, const std::string& password,
                                               Clock::time_point now) {
  // The digest before the lock: it is the costly part, and needs no state.
  const KeyedDigest::Digest digest = key_.of(user, password);
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.find(user);
  if (it == entries_.end()) return std::nullopt;
  // Expires at exactly the lifetime: with 60 s, an entry proved at second 100 is found at 159 and
  // erased at 160. A time before the proof counts as a miss too.
  if (now - it->second.proved >= lifetime_ || now < it->second.proved) {
    entries_.erase(it);
    return std::nullopt;
  }
  // A different password leaves the entry in place; dropping it is left to the caller, through
  // forget.
  if (!KeyedDigest::same(it->second.digest, digest)) return std::nullopt;
  return it->second.account;
}

void PasswordCache::remember(const std::string& user, const std::string& password, const std::string& account,
                             Clock::time_point proved) {
  const KeyedDigest::Digest digest = key_.of(user, password);
  std::lock_guard<std::mutex> lock(mutex_);
  // Replacing a name's entry does not grow the map, so only a new name may push another out.
  if (entries_.find(user) == entries_.end()) make_room(proved);
  entries_[user] = Entry{digest, account, proved};
}

void PasswordCache::forget(const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(user);
}

void PasswordCache::make_room(Clock::time_point now) {
  if (entries_.size() < capacity_) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.proved >= lifetime_)
      it = entries_.erase(it);
    else
      ++it;
  }
  if (entries_.size() < capacity_) return;
  // Nothing had expired, so the login proved longest ago goes; this scan is linear in the
  // capacity.
  const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
    return a.second.proved < b.second.proved;
  });
  entries_.erase(oldest);
}

}  // namespace vellumix::printer_app
