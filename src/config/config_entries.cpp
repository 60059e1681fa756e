#include "config/config_entries.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "backend_interface/device_uri.h"
#include "base/text_buffer.h"
#include "base/unique_file.h"
#include "config/paths.h"

namespace vellumix {

bool same_config_key(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

std::optional<ConfigEntry> read_config_line(const char* line) {
  char key[kTextBufferSize] = "";
  char value[kTextBufferSize] = "";
  if (std::sscanf(line, "%4095s %4095[^\r\n]", key, value) < 1 || key[0] == '#') return std::nullopt;
  return ConfigEntry{key, value};
}

std::optional<std::vector<ConfigEntry>> read_config_entries(const char* path) {
  struct stat st;
  UniqueFile file;
  if (::stat(path, &st) == 0 && S_ISREG(st.st_mode)) file.reset(std::fopen(path, "re"));
  if (!file) return std::nullopt;
  std::vector<ConfigEntry> entries;
  char line[kTextBufferSize];
  while (std::fgets(line, sizeof line, file.get()) != nullptr) {
    if (std::optional<ConfigEntry> entry = read_config_line(line)) entries.push_back(std::move(*entry));
  }
  return entries;
}

const std::string* config_value(const std::vector<ConfigEntry>& entries, const char* key) {
  const std::string* found = nullptr;
  for (const ConfigEntry& entry : entries) {
    if (same_config_key(entry.key.c_str(), key)) found = &entry.value;
  }
  return found;
}

std::string config_file_name(const char* device_uri) {
  constexpr std::size_t kPrefixLength = sizeof kDeviceUriPrefix - 1;
  if (device_uri != nullptr && std::strncmp(device_uri, kDeviceUriPrefix, kPrefixLength) == 0 &&
      device_uri[kPrefixLength] != '\0')
    return std::string(kConfigPrefix) + (device_uri + kPrefixLength) + kConfigSuffix;
  return "vellumix.conf";
}

}  // namespace vellumix
