#pragma once

// What the whole application shares once the system is made: written in the
// system callback before any job runs, read by jobs and the auth callback.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "printer_app/core/app_paths.h"
#include "printer_app/core/app_settings.h"

namespace vellumix::printer_app {

// The user name of jobs that nobody authenticated (anonymous printing): a
// ":" is never part of an account name, so the backend's account lookup
// fails and the job takes the anonymous path.
inline constexpr const char kAnonymousUser[] = "anonymous:ipp";

struct AppContext {
  AppSettings settings;
  AppPaths paths;
  std::string backend;               // the backend executable for every job
  std::optional<gid_t> admin_gid;    // the configured admin group
  std::string backend_config_dir;    // where the backend's vellumix*.conf files are
  // Passed on to every backend run: the test build's own root, for the
  // backend's test build; the shipped application passes nothing on.
  std::vector<std::string> backend_environment;
  // How long a name's wrong passwords count against it: shorter only in
  // the test build, so that a test can wait one out.
  std::chrono::seconds login_window{60};
  // How long a login PAM accepted is taken again without PAM: a changed
  // password or a locked account takes effect within it. Longer only in the
  // test build, so that a test does not race it.
  std::chrono::seconds login_memory{10};
};

AppContext& app_context();

}  // namespace vellumix::printer_app
