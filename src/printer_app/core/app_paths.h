#pragma once

// Where the printer application keeps its state, spool and local socket.
#include <string>

namespace vellumix::printer_app {

struct AppPaths {
  std::string state_dir;   // the state file
  std::string state_file;
  std::string spool_dir;   // job documents and the PDFs made from images
  std::string socket_dir;  // only root may enter it: the socket itself is 0777
};

// With app_dir (VELLUMIX_APP_DIR) everything lies below it; without, state
// and spool below /var/lib/vellumix-printer-app and the socket in
// /run/vellumix-printer-app.
AppPaths app_paths_for(const std::string& app_dir);

// Makes dir (its parent must exist) or takes the one there, as a directory
// of this process's user with mode 0700; a link at that place, or a
// directory of another user, is refused. False with the reason in error.
bool make_private_directory(const std::string& dir, std::string& error);

// All four places made as above.
bool prepare_app_directories(const AppPaths& paths, std::string& error);

}  // namespace vellumix::printer_app
