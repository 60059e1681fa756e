#pragma once

namespace vellumix {

// Runs command through "/bin/sh -c" in a child process and waits for it.
// The result reads like system()'s: the wait status of the shell (0 when the
// command succeeded), 127 << 8 when the shell could not be started, -1 when
// no child could be made.
int run_shell_command(const char* command);

}  // namespace vellumix
