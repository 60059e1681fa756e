#pragma once

// The printer system's saved state (PAPPL's format), checked before PAPPL
// reads it: PAPPL 1.3.1's loader stops at the first job entry it cannot
// take, and every job after it is lost.
#include <string>
#include <vector>

namespace vellumix::printer_app {

struct CleanedState {
  std::string text;                 // what PAPPL may load
  std::vector<std::string> notes;   // one line for each entry dropped or changed
  bool changed = false;
};

// Drops the "Job" entries PAPPL would stop at (no id, name, user name or
// format, or an id seen before), and makes a job that was being delivered
// when the application stopped an aborted one: nothing resumes it, and
// whether its PDF was made whole is unknown.
CleanedState clean_state(const std::string& text);

// The state is whole as PAPPL 1.3.1 writes it, for a system of printers
// printers: PAPPL's save reports success whatever its writes did, and a
// full disk leaves only the file's first part.
bool is_whole_state(const std::string& text, std::size_t printers);

// path + ".broken-" + the time, where a state file that cannot be loaded
// is set aside.
std::string set_aside_name(const std::string& path, long now);

}  // namespace vellumix::printer_app
