#pragma once

#include <string>

namespace vellumix {

// Appends what fd holds from its offset to its end to text, through EINTR.
// 0, or the errno of the read that failed (text then holds a first part).
int read_to_end(int fd, std::string& text);

}  // namespace vellumix
