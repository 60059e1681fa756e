#pragma once

// A command line read the way PAPPL 1.3.1's papplMainloop reads it, to know
// before it runs whether it will talk to the local server. PAPPL starts a
// server of its own (as the caller, outside the service's confinement)
// when a sub-command finds none answering; this application runs as a
// service and is started as one, so such a sub-command is stopped first.
#include <string>
#include <utility>
#include <vector>

namespace vellumix::printer_app {

enum class ServerUse {
  none,          // runs without a server: server, drivers, devices, --help,
                 // --version, a printer named by URI, or a line PAPPL
                 // refuses with its own message before connecting
  local_server,  // talks to the server over the local socket
};

struct SubcommandLine {
  std::string name;  // the sub-command; "submit" when none is named
  // False when PAPPL answers the line itself and returns: --help,
  // --version, or a line it refuses (a bad option, an unreadable file).
  bool runs = false;
  ServerUse use = ServerUse::none;
  std::vector<std::pair<std::string, std::string>> options;  // -o, -d, -u ... as PAPPL names them
};

SubcommandLine read_subcommand_line(int argc, char** argv);

}  // namespace vellumix::printer_app
