/*
 * Builds the configuration path for a device URI in the caller's buffer and tells whether it
 * fitted.
 */
#include "config/config_file_path.h"

#include <cstdio>
#include <cstring>

#include "config/root_dir.h"

namespace vellumix {

namespace {
constexpr std::size_t kUriPrefixLength = sizeof kUriPrefix - 1;
}

bool config_file_path(const char* uri, char (&path)[kTextBufferSize]) {
  int n;
  if (uri != nullptr && std::strncmp(uri, kUriPrefix, kUriPrefixLength) == 0 &&
      std::strlen(uri) > kUriPrefixLength) {
    n = std::snprintf(path, sizeof path, "%s/%s%s%s", config_dir(), kConfigPrefix, uri + kUriPrefixLength,
                      kConfigSuffix);
  } else {
    n = std::snprintf(path, sizeof path, "%s/vellumix.conf", config_dir());
  }
  // snprintf returns the length it needed without the final zero, so a result equal to the buffer
  // size is already cut.
  return n >= 0 && static_cast<std::size_t>(n) < sizeof path;
}

}  // namespace vellumix
