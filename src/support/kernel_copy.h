#pragma once

#include <cstdint>

namespace vellumix {

// Moves the bytes of in to out inside the kernel, each descriptor from its
// current offset on, until in ends: copy_file_range (or sendfile) from a
// regular file, splice from a pipe. The bytes then cross no user-space
// buffer. Stops early, without an error of its own, where the kernel cannot
// move them for these two files, where a call fails, and for a pipe once
// the job is cancelled: the caller goes on with plain reads and writes from
// where this stopped, and meets a lasting error there itself. Returns the
// number of bytes moved.
std::uint64_t move_in_kernel(int in, int out);

}  // namespace vellumix
