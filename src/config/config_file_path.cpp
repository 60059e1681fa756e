#include "config/config_file_path.h"

#include <cstdio>

#include "config/config_entries.h"
#include "config/root_dir.h"

namespace vellumix {

bool config_file_path(const char* uri, char (&path)[kTextBufferSize]) {
  const int n = std::snprintf(path, sizeof path, "%s/%s", config_dir(), config_file_name(uri).c_str());
  return n >= 0 && static_cast<std::size_t>(n) < sizeof path;
}

}  // namespace vellumix
