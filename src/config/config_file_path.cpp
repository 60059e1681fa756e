#include "config/config_file_path.h"

#include <cstdio>
#include <cstring>

namespace vellumix {

namespace {
constexpr std::size_t kUriPrefixLength = sizeof kUriPrefix - 1;
}

bool config_file_path(const char* uri, char (&path)[kTextBufferSize]) {
  int n;
  if (uri != nullptr && std::strncmp(uri, kUriPrefix, kUriPrefixLength) == 0 &&
      std::strlen(uri) > kUriPrefixLength) {
    n = std::snprintf(path, sizeof path, "%s/%s%s%s", kConfigDir, kConfigPrefix, uri + kUriPrefixLength,
                      kConfigSuffix);
  } else {
    n = std::snprintf(path, sizeof path, "%s/vellumix.conf", kConfigDir);
  }
  return n >= 0 && static_cast<std::size_t>(n) < sizeof path;
}

}  // namespace vellumix
