#pragma once

// The user name and password of an HTTP "Authorization: Basic" header.
#include <optional>
#include <string>

namespace vellumix::printer_app {

struct BasicCredentials {
  std::string user;
  std::string password;
};

// Nothing for another scheme, bad base64, no ":" or an empty user name, or a
// user name or password holding control characters.
std::optional<BasicCredentials> parse_basic_authorization(const std::string& header);

}  // namespace vellumix::printer_app
