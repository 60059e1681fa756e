#pragma once

#include <string>

#include "support/unique_fd.h"

namespace vellumix {

// The output file's directory and its name there. The title holds no "/",
// so the name is what follows the last one.
struct OutputPlace {
  std::string directory;
  std::string name;
};
OutputPlace output_place(const std::string& output_file);

// Removes the entry name of the directory dir_fd; a symbolic link there is
// removed itself, never followed. Whether there was one does not matter.
void remove_output_entry(int dir_fd, const char* name);

// Creates name in dir_fd for reading and writing, exclusively and never
// through a link. An entry that another process puts there first is
// removed and the creation tried again, a few times; an invalid descriptor
// when it never worked (errno set).
UniqueFd create_output_file(int dir_fd, const char* name);

// Removes name from dir_fd only while it still is the file open as fd;
// false when it could not be removed or is another file by now.
bool remove_output_if_same(int dir_fd, const char* name, int fd);

}  // namespace vellumix
