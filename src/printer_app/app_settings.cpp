/*
 * Turns name and value pairs into typed settings, one pair at a time in the order given. The small
 * parsers report success and write their result only then; the loop adds the error text and stops
 * at the first option it cannot take.
 */
#include "printer_app/app_settings.h"

#include <charconv>

namespace vellumix::printer_app {
namespace {

// Matching is exact and case-sensitive: "On" or "1" is refused, and out keeps its value.
bool parse_switch(const std::string& value, bool& out) {
  if (value == "on" || value == "yes" || value == "true") {
    out = true;
    return true;
  }
  if (value == "off" || value == "no" || value == "false") {
    out = false;
    return true;
  }
  return false;
}

bool parse_level(const std::string& value, LogLevel& out) {
  static constexpr std::pair<const char*, LogLevel> kLevels[] = {
      {"fatal", LogLevel::fatal}, {"error", LogLevel::error}, {"warn", LogLevel::warn},
      {"info", LogLevel::info},   {"debug", LogLevel::debug}};
  for (const auto& [name, level] : kLevels) {
    if (value == name) {
      out = level;
      return true;
    }
  }
  return false;
}

// Accepts decimal digits only, for 1 to 65535, and leaves out untouched otherwise.
bool parse_port(const std::string& value, int& out) {
  int port = -1;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, port);
  // The ptr test refuses trailing text: "8000x" parses as 8000 but stops at the x. "70000" fits an
  // int and fails on the range, while a number too large for int fails through ec.
  if (value.empty() || ec != std::errc() || ptr != end || port < 1 || port > 65535) return false;
  out = port;
  return true;
}

}  // namespace

bool AppSettings::network_listening() const {
  if (private_server) return false;
  return listen_hostname != "localhost" && listen_hostname != "127.0.0.1" && listen_hostname != "::1" &&
         listen_hostname != "[::1]";
}

// When an option is given twice, the later one wins. On failure, options before the bad one have
// already been written to settings, so the caller should use settings only after true; error is
// set only on false.
bool parse_app_settings(const std::vector<std::pair<std::string, std::string>>& options, AppSettings& settings,
                        std::string& error) {
  for (const auto& [name, value] : options) {
    bool ok = true;
    if (name == "server-port") {
      ok = parse_port(value, settings.port);
    } else if (name == "listen-hostname") {
      ok = !value.empty();
      settings.listen_hostname = value;
    } else if (name == "log-file") {
      ok = !value.empty();
      settings.log_file = value;
    } else if (name == "log-level") {
      ok = parse_level(value, settings.log_level);
    } else if (name == "admin-group") {
      ok = !value.empty();
      settings.admin_group = value;
    } else if (name == "auth-service") {
      ok = !value.empty();
      settings.auth_service = value;
    } else if (name == "web-interface") {
      ok = parse_switch(value, settings.web_interface);
    } else if (name == "anonymous-printing") {
      ok = parse_switch(value, settings.anonymous_printing);
    } else if (name == "private-server") {
      ok = parse_switch(value, settings.private_server);
    } else {
      error = "unknown server option \"" + name + "\"";
      return false;
    }
    if (!ok) {
      error = "bad value for " + name + ": \"" + value + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace vellumix::printer_app
