#pragma once

// What the "shutdown" sub-command adds to PAPPL's: PAPPL 1.3.1 asks the
// server to shut down and returns at once, and the server notices the
// request only at its next connection or poll timeout, up to a minute
// later. Here the sub-command wakes it by connecting to its socket and
// returns once the server process has exited, its listeners with it.
#include <sys/types.h>

#include <chrono>
#include <string>

namespace vellumix::printer_app {

// The process that serves the local socket at socket_path, from the
// socket's peer credentials; 0 when none answers there.
pid_t server_process(const std::string& socket_path);

// A connection to the socket and nothing sent: the server's loop wakes.
void wake_server(const std::string& socket_path);

// Wakes the server at socket_path until process pid has exited (a zombie
// counts as exited), within limit; false when it is still there.
bool wait_for_server_exit(pid_t pid, const std::string& socket_path, std::chrono::milliseconds limit);

}  // namespace vellumix::printer_app
