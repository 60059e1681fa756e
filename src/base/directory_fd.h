#pragma once

#include <sys/types.h>

#include "base/unique_fd.h"

namespace vellumix {

// Opens the directory at path for use as the base of *at calls; symbolic
// links along the path are followed, as a path lookup does.
UniqueFd open_directory(const char* path);

// Opens the entry name inside the directory dir_fd, refusing a symbolic
// link in its place and anything that is not a directory (both ENOTDIR on
// Linux, ELOOP for a link on some systems).
// What is opened is then the very directory that a later fchown or fchmod
// changes, whatever another user renames or swaps meanwhile.
UniqueFd open_directory_at(int dir_fd, const char* name);

// open_directory_at relative to the current directory.
UniqueFd open_directory_nofollow(const char* path);

}  // namespace vellumix
