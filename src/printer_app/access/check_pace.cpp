/*
 * Keeps the latest durations in a ring under a mutex and takes their median from a copy, outside
 * the lock.
 */
#include "printer_app/access/check_pace.h"

#include <algorithm>
#include <vector>

namespace vellumix::printer_app {

void CheckPace::record(Duration taken) {
  std::lock_guard<std::mutex> lock(mutex_);
  recent_[count_ % kKept] = taken;
  ++count_;
}

std::optional<CheckPace::Duration> CheckPace::typical() const {
  std::vector<Duration> kept;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) return std::nullopt;
    kept.assign(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(std::min(count_, kKept)));
  }
  // With an even count this is the upper middle: of 4 durations, index 2, the third smallest.
  const auto middle = kept.begin() + static_cast<std::ptrdiff_t>(kept.size() / 2);
  std::nth_element(kept.begin(), middle, kept.end());
  return *middle;
}

}  // namespace vellumix::printer_app
