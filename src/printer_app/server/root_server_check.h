#pragma once

// A normal user's sub-command against the root server: the server's local
// socket lies in a directory only root may enter, so PAPPL would take the
// server for absent and try to start one of its own.
#include "printer_app/core/app_paths.h"

namespace vellumix::printer_app {

// For a sub-command that talks to the server, run by a user other than
// root who cannot reach the server's socket: prints that the server needs
// root (and that it runs, when its default port answers) and returns true;
// the caller then exits with a non-zero status. False otherwise.
bool refuse_unreachable_root_server(int argc, char** argv, const AppPaths& paths);

}  // namespace vellumix::printer_app
