#pragma once

// The server's settings, from the "-o name=value" options of the main loop.
#include <string>
#include <utility>
#include <vector>

namespace vellumix::printer_app {

enum class LogLevel { fatal, error, warn, info, debug };

struct AppSettings {
  // Below 1024, so that no normal user can take the port first and answer
  // the clients of "localhost" (their passwords included); not CUPS's 631.
  int port = 632;                        // 0 when PAPPL should choose
  std::string listen_hostname = "localhost";
  bool private_server = false;           // only the local socket (PAPPL's auto-started server)
  // "syslog", "-" (standard error) or a file; never PAPPL's default, a
  // file of a predictable name in $TMPDIR. Standard error by default: a
  // server started by hand logs where it was started, one under systemd
  // into the journal, and neither needs a syslog daemon.
  std::string log_file = "-";
  LogLevel log_level = LogLevel::warn;
  std::string admin_group;               // empty: only root administers
  std::string auth_service = "vellumix-printer-app";  // PAM service
  bool web_interface = false;
  // The one printer that takes jobs without credentials (empty: none).
  std::string anonymous_printer;
  // What one job may make the server hold: checked before the data is
  // spooled, decoded or written.
  long long max_upload_bytes = 256LL << 20;
  int max_image_width = 15000;   // pixels, pictures and raster pages alike
  int max_image_height = 15000;
  int max_raster_pages = 1000;
  // Pixels one job may have converted, over all its pages: the CPU a job
  // takes grows with its pixels, not its bytes (run-length raster makes a
  // few bytes into a full page). 16 G: 1000 A4 pages at 300 dpi pass, a
  // few minutes of this machine's CPU.
  long long max_job_pixels = 16LL << 30;

  // Anything but loopback: the server is reachable from other machines, so
  // it needs TLS and announces itself with DNS-SD.
  bool network_listening() const;
};

// Fills settings from options (as the main loop hands them over); false
// with a one-line reason in error for an unknown name or a bad value.
bool parse_app_settings(const std::vector<std::pair<std::string, std::string>>& options, AppSettings& settings,
                        std::string& error);

}  // namespace vellumix::printer_app
