#pragma once

// One server per state directory: two servers on one state file would
// overwrite each other's printers and jobs, and the second would take over
// the first one's local socket.
#include <string>

namespace vellumix::printer_app {

// Takes the lock file in state_dir (a directory of this process's user)
// and holds it until the process ends. False with a message, naming the
// other server's process when it can, when another server holds it.
bool lock_state_directory(const std::string& state_dir, std::string& error);

}  // namespace vellumix::printer_app
