#include "printer_app/access/basic_credentials.h"

#include <cups/http.h>
#include <strings.h>

#include <algorithm>

namespace vellumix::printer_app {
namespace {

// Far beyond any header PAPPL passes on, and within libcups' int lengths.
constexpr std::size_t kMaxEncoded = 1 << 20;

// libcups 2.4's decoder skips characters outside the alphabet, stops at
// the first "=" and cuts what does not fit its buffer without saying so:
// the shape is checked here, and the buffer is sized for the whole text.
std::optional<std::string> decode_base64(const std::string& text) {
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t data_end = std::min(text.find_first_not_of(kAlphabet), text.size());
  if (text.find_first_not_of('=', data_end) != std::string::npos) return std::nullopt;
  if (text.size() > kMaxEncoded) return std::nullopt;
  std::string out(text.size() * 3 / 4 + 2, '\0');
  int length = static_cast<int>(out.size());
  if (httpDecode64_2(out.data(), &length, text.c_str()) == nullptr) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

bool has_control(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::optional<BasicCredentials> parse_basic_authorization(const std::string& header) {
  if (header.size() < 6 || strncasecmp(header.c_str(), "Basic ", 6) != 0) return std::nullopt;
  std::size_t start = 6;
  while (start < header.size() && header[start] == ' ') ++start;
  std::size_t end = header.size();
  while (end > start && header[end - 1] == ' ') --end;
  const std::optional<std::string> decoded = decode_base64(header.substr(start, end - start));
  if (!decoded) return std::nullopt;
  const std::size_t colon = decoded->find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  BasicCredentials credentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
  if (has_control(credentials.user) || has_control(credentials.password)) return std::nullopt;
  return credentials;
}

}  // namespace vellumix::printer_app
