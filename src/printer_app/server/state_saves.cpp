#include "printer_app/server/state_saves.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "printer_app/server/pappl_state.h"

// PAPPL 1.3.1 marks its state as changed with this; the main loop calls the
// save callback on its next pass when it is marked (and once more after the
// loop ends). It only takes the lock of its change counter.
extern "C" void _papplSystemConfigChanged(pappl_system_t* system);

namespace vellumix::printer_app {
namespace {

using Clock = std::chrono::steady_clock;

struct StateSaves {
  std::mutex mutex;
  std::string path;
  Clock::time_point last{};
  Clock::duration cost{};  // of the last save
  bool saved_once = false;
};

// A save blocks PAPPL's main loop, which accepts no connection meanwhile:
// saves of a large state come further apart, so that they never take more
// than a tenth of the loop's time.
Clock::duration spacing(const StateSaves& s) { return std::max<Clock::duration>(kStateSaveSpacing, 9 * s.cost); }

StateSaves& saves() {
  static StateSaves instance;
  return instance;
}

bool save_locked(pappl_system_t* system, StateSaves& s) {
  s.last = Clock::now();
  s.saved_once = true;
  const bool saved = save_state_atomically(system, s.path.data());
  s.cost = Clock::now() - s.last;
  return saved;
}

// The save callback, on PAPPL's main loop. A save too soon after the last
// marks the state changed again, so that a later pass (the loop wakes at
// least every second) or the loop's end saves it. A system shutting down
// (papplSystemIsShutdown is true from the request on, and after the loop)
// saves at once.
bool save_when_due(pappl_system_t* system, void*) {
  StateSaves& s = saves();
  std::lock_guard lock(s.mutex);
  if (s.saved_once && !papplSystemIsShutdown(system) && Clock::now() - s.last < spacing(s)) {
    _papplSystemConfigChanged(system);
    return true;
  }
  return save_locked(system, s);
}

// An idle loop waits up to 30 s for a connection: it wakes every second so
// that a save put off is made within about a second.
bool wake_main_loop(pappl_system_t*, void*) { return true; }

}  // namespace

void install_state_saves(pappl_system_t* system, const std::string& path) {
  {
    std::lock_guard lock(saves().mutex);
    saves().path = path;
  }
  papplSystemSetSaveCallback(system, save_when_due, nullptr);
  papplSystemAddTimerCallback(system, 0, 1, wake_main_loop, nullptr);
}

bool save_state_now(pappl_system_t* system) {
  StateSaves& s = saves();
  std::lock_guard lock(s.mutex);
  return save_locked(system, s);
}

}  // namespace vellumix::printer_app
