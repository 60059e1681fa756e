/*
 * Turns option pairs into typed settings. parse_app_settings() picks a small parser by name; each
 * parser writes its output only on success and reports a bad value by returning false, which
 * becomes one shared error message. Options are applied in order, so a repeated name takes its
 * last value. A failure stops at once and leaves the options before it applied.
 */
#include "printer_app/core/app_settings.h"

#include <charconv>

namespace vellumix::printer_app {
namespace {

// Matches exactly, case included: "On" or "1" is a bad value, not a false one.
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

bool parse_port(const std::string& value, int& out) {
  int port = -1;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, port);
  // ptr must reach the end, or "632x" would pass as 632. Port 0 cannot be chosen through this
  // option.
  if (value.empty() || ec != std::errc() || ptr != end || port < 1 || port > 65535) return false;
  out = port;
  return true;
}

// Both bounds are inclusive. A number too large for the type sets ec and is refused, not wrapped.
template <typename Number>
bool parse_count(const std::string& value, Number low, Number high, Number& out) {
  Number n = 0;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, n);
  if (value.empty() || ec != std::errc() || ptr != end || n < low || n > high) return false;
  out = n;
  return true;
}

// A byte count with an optional K, M or G (binary) suffix.
bool parse_bytes(const std::string& value, long long& out) {
  std::string digits = value;
  int shift = 0;
  // At most one suffix letter is removed. "K" alone leaves no digits and is refused by
  // parse_count.
  if (!digits.empty()) {
    const char unit = digits.back();
    if (unit == 'K' || unit == 'k') shift = 10;
    if (unit == 'M' || unit == 'm') shift = 20;
    if (unit == 'G' || unit == 'g') shift = 30;
    if (shift != 0) digits.pop_back();
  }
  long long n = 0;
  // The limit is scaled down by the same shift, so the shifted result never passes 2^42 and cannot
  // overflow. "256M" gives shift 20, a limit of 4194304 and n = 256, hence 268435456 bytes.
  if (!parse_count<long long>(digits, 1, (1LL << 42) >> shift, n)) return false;
  out = n << shift;
  return true;
}

}  // namespace

bool AppSettings::network_listening() const {
  // A private server has no network side, whatever hostname is set.
  if (private_server) return false;
  return listen_hostname != "localhost" && listen_hostname != "127.0.0.1" && listen_hostname != "::1" &&
         listen_hostname != "[::1]";
}

bool parse_app_settings(const std::vector<std::pair<std::string, std::string>>& options, AppSettings& settings,
                        std::string& error) {
  for (const auto& [name, value] : options) {
    bool ok = true;
    if (name == "server-port") {
      ok = parse_port(value, settings.port);
    } else if (name == "listen-hostname") {
      ok = !value.empty();
      // Stored even when empty, but ok is then false and the call fails below; settings must not
      // be relied on after a false return.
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
    } else if (name == "anonymous-printer") {
      ok = !value.empty();
      settings.anonymous_printer = value;
    } else if (name == "anonymous-printing") {
      // A switch for the whole server turned clients that would have sent
      // credentials into anonymous ones: only one printer may be anonymous.
      error = "anonymous-printing is gone: name the one printer that takes jobs without a login with "
              "-o anonymous-printer=NAME";
      return false;
    } else if (name == "max-upload-size") {
      ok = parse_bytes(value, settings.max_upload_bytes);
    } else if (name == "max-image-width") {
      // The int literals and the int field make parse_count work in int here; the range is 1 to
      // 1048576.
      ok = parse_count(value, 1, 1 << 20, settings.max_image_width);
    } else if (name == "max-image-height") {
      ok = parse_count(value, 1, 1 << 20, settings.max_image_height);
    } else if (name == "max-raster-pages") {
      ok = parse_count(value, 1, 1 << 20, settings.max_raster_pages);
    } else if (name == "max-job-pixels") {
      // Pixels take the same binary suffixes as bytes: "16G" means 16 * 2^30.
      ok = parse_bytes(value, settings.max_job_pixels);
    } else if (name == "private-server") {
      ok = parse_switch(value, settings.private_server);
    } else {
      // An unknown name is an error, so a mistyped option cannot silently leave a default in
      // force.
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
