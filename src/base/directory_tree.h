#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellumix {

// Removes the entry name of the directory dir_fd, and for a directory
// everything in it, first. Nothing is followed: a symbolic link is removed
// itself, and each level is opened through the one above it without
// following a link, so no rename meanwhile leads the removal elsewhere.
// True when the entry is gone (or was never there).
bool remove_tree_at(int dir_fd, const char* name);

// The names in the directory open as dir_fd, but "." and "..", read
// through a descriptor of their own (dir_fd's offset stays).
std::vector<std::string> directory_names(int dir_fd);

// The bytes that the files below the directory open as dir_fd take: for
// each, its size or the space it takes on disk, whichever is more.
std::uint64_t tree_bytes(int dir_fd);

}  // namespace vellumix
