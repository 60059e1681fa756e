#include "config/root_dir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/paths.h"

namespace vellumix {
namespace {

// The root this program is built for: its build alone gives VELLUMIX_ROOT.
constexpr const char kRoot[] = VELLUMIX_ROOT;

}  // namespace

#ifdef VELLUMIX_TEST_BUILD
// The test build only: each test gives the backend a root of its own
// (configuration, spool, log and output), so that tests run side by side.
// The shipped backend is built without this and never reads the variable.
const char* root_dir() {
  const char* root = std::getenv("VELLUMIX_TEST_ROOT");
  return root != nullptr && root[0] == '/' && std::strlen(root) < kTextBufferSize / 2 ? root : kRoot;
}
#else
const char* root_dir() { return kRoot; }
#endif

namespace {

const char* below_root(const char* rest) {
  static char path[kTextBufferSize];
  std::snprintf(path, sizeof path, "%s%s", root_dir(), rest);
  return path;
}

}  // namespace

const char* config_dir() { return below_root("/etc/cups"); }

const char* default_shell() { return below_root("/usr/bin/sh"); }

void rebase_builtin_path(char* text, std::size_t size, const char* prefix) {
  const char* root = root_dir();
  if (root == kRoot || kRoot[0] == '\0') return;
  const std::size_t prefix_length = std::strlen(prefix);
  const std::size_t root_length = sizeof kRoot - 1;
  if (std::strncmp(text, prefix, prefix_length) != 0) return;
  char* path = text + prefix_length;
  if (std::strncmp(path, kRoot, root_length) != 0 || (path[root_length] != '/' && path[root_length] != '\0')) return;
  char moved[kTextBufferSize];
  std::snprintf(moved, sizeof moved, "%s%s", root, path + root_length);
  std::snprintf(path, size - prefix_length, "%s", moved);
}

}  // namespace vellumix
