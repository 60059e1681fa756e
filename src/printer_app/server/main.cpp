#include <malloc.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "printer_app/core/app_context.h"
#include "printer_app/jobs/pappl_driver.h"
#include "printer_app/server/pappl_system.h"
#include "printer_app/server/root_server_check.h"
#include "printer_app/server/server_exit.h"
#include "printer_app/server/subcommand_line.h"

#ifndef VELLUMIX_VERSION
#define VELLUMIX_VERSION "v3.0.1"
#endif

using namespace vellumix::printer_app;

#if defined(__SANITIZE_ADDRESS__)
// The sanitized build: PAPPL's main loop and libcups keep some allocations
// to the end of the process (the parsed options, the footer, the listener
// addresses). Leaks of this program's own code are still reported.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libpappl.so\nleak:libcups.so\n";
}
// A report file only when something is left after the suppressions.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif

namespace {

// "drivers" without a system: PAPPL's makes one through the system
// callback, which is the server's own set-up (its lock among it), and with
// "-o device-id=" it calls the auto-add callback this application has not.
int list_drivers(const SubcommandLine& line, const char* base_name) {
  for (const auto& [name, value] : line.options) {
    if (name != "device-id") continue;
    std::fprintf(stderr, "%s: drivers: no driver is chosen by device ID here; the one driver is \"%s\".\n",
                 base_name, kDriverName);
    return 1;
  }
  int count = 0;
  const pappl_pr_driver_t* drivers = app_drivers(count);
  for (int i = 0; i < count; ++i)
    std::printf("%s \"%s\" \"%s\"\n", drivers[i].name, drivers[i].description,
                drivers[i].device_id != nullptr ? drivers[i].device_id : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // PAPPL runs a thread for every connection and job, and glibc gives
  // threads up to eight heaps a CPU, each keeping what was freed in it:
  // a long-lived server's resting memory grew with the threads it ever
  // ran (59 MB after 20,000 jobs here, 42 MB with four heaps, at the same
  // rate of jobs).
  ::mallopt(M_ARENA_MAX, 4);
  // The state file holds the job history: nobody else reads it.
  ::umask(077);
  const char* app_dir = std::getenv("VELLUMIX_APP_DIR");
  if (app_dir != nullptr && app_dir[0] != '/') {
    std::fprintf(stderr, "vellumix-printer-app: VELLUMIX_APP_DIR must be an absolute path\n");
    return 1;
  }
  app_context().paths = app_paths_for(app_dir != nullptr ? app_dir : "");
  // PAPPL names the socket after the program.
  const char* slash = std::strrchr(argv[0], '/');
  const std::string base_name = slash != nullptr ? slash + 1 : argv[0];
  const SubcommandLine line = read_subcommand_line(argc, argv);
  if (line.runs && line.name == "drivers") return list_drivers(line, base_name.c_str());
  if (line.use == ServerUse::local_server && refuse_without_server(line.name, base_name, app_context().paths))
    return 1;
  // PAPPL puts a root server's socket (and its sub-commands look for it) in
  // $SNAP_COMMON: the application's own root-only directory.
  ::setenv("SNAP_COMMON", app_context().paths.socket_dir.c_str(), 1);
  register_device_scheme();
#ifdef VELLUMIX_TEST_BUILD
  if (const char* root = std::getenv("VELLUMIX_TEST_ROOT"))
    app_context().backend_environment.push_back(std::string("VELLUMIX_TEST_ROOT=") + root);
  if (const char* seconds = std::getenv("VELLUMIX_TEST_LOGIN_WINDOW"))
    app_context().login_window = std::chrono::seconds(std::atoi(seconds));
  if (const char* seconds = std::getenv("VELLUMIX_TEST_LOGIN_MEMORY"))
    app_context().login_memory = std::chrono::seconds(std::atoi(seconds));
#endif

  int num_drivers = 0;
  pappl_pr_driver_t* drivers = app_drivers(num_drivers);
  const std::string version = std::string(VELLUMIX_VERSION).substr(1);
  // "shutdown" returns once the server has gone, as a service manager and
  // a restart right after it expect (see server_exit.h).
  const bool shutdown = line.name == "shutdown" && line.use == ServerUse::local_server;
  const std::string socket = app_context().paths.socket_dir + "/" + base_name + ".sock";
  const pid_t server = shutdown ? server_process(socket) : 0;
  const int status =
      papplMainloop(argc, argv, version.c_str(), "vellumix virtual PDF printer", num_drivers, drivers,
                    /*autoadd_cb=*/nullptr, fill_driver_data, /*subcmd_name=*/nullptr, /*subcmd_cb=*/nullptr,
                    make_system, print_usage, nullptr);
  if (status != 0 || server <= 0) return status;
  // A server left with jobs still running ends after them.
  if (!wait_for_server_exit(server, socket, std::chrono::seconds(60))) {
    std::fprintf(stderr, "vellumix-printer-app: the server (process %d) has not exited after a minute\n",
                 static_cast<int>(server));
    return 1;
  }
  return 0;
}
