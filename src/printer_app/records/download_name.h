#pragma once

#include <string>

namespace vellumix::printer_app {

// The file name a download offers in Content-Disposition: letters, digits
// and ".-_ " kept, anything else (quotes, line ends, "/", bytes of other
// scripts) "_", no leading dot or space, at most about 200 bytes, ending
// in ".pdf".
std::string download_file_name(const std::string& name);

// The whole name for the "filename*=UTF-8''" parameter (RFC 8187): bytes
// other than letters, digits and "!#$&+-.^_`|~" as %XX.
std::string download_file_name_utf8(const std::string& name);

}  // namespace vellumix::printer_app
