#pragma once

// The backend's configuration files as key and value, read the one way
// both programs read them: the backend applies each entry to its option
// table, the printer application looks up what it needs of a printer's
// backend. No state of its own.
#include <optional>
#include <string>
#include <vector>

namespace vellumix {

struct ConfigEntry {
  std::string key;
  std::string value;
};

// Whether two keys name the same option: ASCII case does not matter.
bool same_config_key(const char* a, const char* b);

// One line as fgets returns it: the key, blanks, the value up to the first
// CR or LF. Nothing for a blank line or one whose key starts with "#".
std::optional<ConfigEntry> read_config_line(const char* line);

// The entries of the file at path, in order; nothing when path is no
// regular file or cannot be opened.
std::optional<std::vector<ConfigEntry>> read_config_entries(const char* path);

// The value the backend keeps for key: the last entry's, or nothing.
const std::string* config_value(const std::vector<ConfigEntry>& entries, const char* key);

// The file that a device URI selects in a configuration directory:
// "vellumix:/NAME" gives vellumix-NAME.conf, anything else (no URI,
// another scheme, the prefix alone) vellumix.conf.
std::string config_file_name(const char* device_uri);

}  // namespace vellumix
