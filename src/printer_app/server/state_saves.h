#pragma once

// When the state is saved. PAPPL 1.3.1 calls its save callback on every
// pass of its main loop that follows a change, and each job makes several
// changes: every one rewrote the whole state with fsync while the loop
// accepted no connection. Saves are spaced instead, and never skipped: a
// change that comes too soon is saved on a later pass, and at shutdown.
#include <pappl/pappl.h>

#include <chrono>
#include <string>

namespace vellumix::printer_app {

// The shortest time between two saves PAPPL asks for (longer after a save
// that took more than a tenth of it).
inline constexpr std::chrono::milliseconds kStateSaveSpacing{1000};

// Makes path the state file and puts the spaced saves in place as the
// system's save callback.
void install_state_saves(pappl_system_t* system, const std::string& path);

// Saves the state now, whenever the last save was: for a change that must
// be on disk before the application goes on. Any thread; false when the
// save failed (logged).
bool save_state_now(pappl_system_t* system);

}  // namespace vellumix::printer_app
