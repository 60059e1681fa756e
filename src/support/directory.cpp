#include "support/directory.h"

#include <cerrno>

namespace vellumix {

// Placeholder until directory creation lands.
int make_directory_path(char*, bool) { return 1; }
int change_directory_mode(const char*, mode_t) { errno = ENOSYS; return -1; }
int change_directory_owner(const char*, uid_t, gid_t) { errno = ENOSYS; return -1; }

}  // namespace vellumix
