/*
 * Makes a job's name fit for a download header, once as a plain ASCII file name and once
 * percent-encoded.
 */
#include "printer_app/records/download_name.h"

#include <cstdio>
#include <cstring>

namespace vellumix::printer_app {

std::string download_file_name(const std::string& name) {
  std::string out;
  for (const unsigned char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_' || c == ' ';
    out += plain ? static_cast<char>(c) : '_';
    // Checked before the suffix is added, so a long name can reach 204 bytes.
    if (out.size() >= 200) break;
  }
  while (!out.empty() && (out[0] == '.' || out[0] == ' ')) out.erase(0, 1);
  // The comparison minds case: "A.PDF" becomes "A.PDF.pdf".
  if (out.size() < 4 || out.compare(out.size() - 4, 4, ".pdf") != 0) out += ".pdf";
  return out;
}

std::string download_file_name_utf8(const std::string& name) {
  static constexpr char kKept[] = "!#$&+-.^_`|~";
  std::string out;
  for (const unsigned char c : name) {
    // strchr also finds the terminating null, hence the separate test.
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      (c != '\0' && std::strchr(kKept, c) != nullptr);
    if (kept) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      // Works byte by byte: "é" in UTF-8 becomes %C3%A9.
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace vellumix::printer_app
