#pragma once

#include <sys/types.h>

namespace vellumix {

// True when path (links followed) names a directory.
bool is_directory(const char* path);

// Makes the directory at path and any missing parents, top down; each new
// level gets its parent's mode word (under the umask in force) and its
// parent's owner and group. Trailing slashes are trimmed from path in place.
// quiet suppresses every log line. Returns 0 when path names a directory
// afterwards, 1 when it cannot be made.
int make_directory_path(char* path, bool quiet);

// Change the mode, or the owner and group, of the directory at path through
// a descriptor opened without following a final symbolic link, so that a
// link swapped in by another user cannot redirect the change. uid or gid
// (uid_t)-1 / (gid_t)-1 leaves that id unchanged. Return 0 on success, -1
// with errno set otherwise (ELOOP or ENOTDIR for a link or non-directory).
int change_directory_mode(const char* path, mode_t mode);
int change_directory_owner(const char* path, uid_t uid, gid_t gid);

}  // namespace vellumix
