#pragma once

namespace vellumix {

// Called, when set, right after make_directory_path has made name inside
// the directory parent_fd and before it opens it to set the owner: tests use
// it to swap the new directory for a symbolic link at the worst moment.
// Null outside tests.
extern void (*g_after_directory_made)(int parent_fd, const char* name);

}  // namespace vellumix
