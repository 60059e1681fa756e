#pragma once

// Before a sub-command that talks to the server: is there one to talk to?
// PAPPL 1.3.1 starts a server of its own when none answers, and a normal
// user cannot reach the root server's socket, which lies in a directory
// only root may enter, so PAPPL would take it for absent too.
#include <string>

#include "printer_app/core/app_paths.h"

namespace vellumix::printer_app {

// For a sub-command named subcommand of the program called base_name: when
// no server answers on the socket PAPPL's client would use, prints one line
// (that the sub-command needs sudo, for a user refused the root server's
// socket; that the server is not running, otherwise) and returns true; the
// caller then exits with a non-zero status. False when a server answers.
bool refuse_without_server(const std::string& subcommand, const std::string& base_name, const AppPaths& paths);

}  // namespace vellumix::printer_app
