#pragma once

#include <cstdint>

namespace vellumix {

// Moves the bytes of in to out inside the kernel, each descriptor from its
// current offset on, until in ends: copy_file_range (or sendfile) from a
// regular file, splice from a pipe. The bytes then cross no user-space
// buffer. Stops early, without an error of its own, where the kernel cannot
// move them for these two files, where a call fails, and for a pipe once
// wait_for_data says so: the caller goes on with plain reads and writes from
// where this stopped, and meets a lasting error there itself. Returns the
// number of bytes moved.
//
// Before each move from a pipe, wait_for_data(in) waits until the pipe can
// be read and returns false when the copy must stop instead (a cancelled
// job): a quiet sender then holds up nobody.
using WaitForData = bool (*)(int fd);
std::uint64_t move_in_kernel(int in, int out, WaitForData wait_for_data);

}  // namespace vellumix
