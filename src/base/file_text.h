#pragma once

#include <cstddef>
#include <string>

namespace vellumix {

// Appends what fd holds from its offset to its end to text, through EINTR.
// 0, or the errno of the read that failed (text then holds a first part).
int read_to_end(int fd, std::string& text);

// The same, but stops once text holds at least most bytes (a read may go
// past them by one buffer): for files whose writer may be another's, and
// whose text is short when it is what it should be.
int read_up_to(int fd, std::string& text, std::size_t most);

}  // namespace vellumix
