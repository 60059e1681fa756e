#pragma once

#include <string>
#include <vector>

namespace vellumix {

// One program run without a shell: its argument vector (the first entry is
// the program's path) and its whole environment.
struct ProgramCall {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  // Standard output goes to this descriptor (-1: /dev/null); standard input
  // is always /dev/null.
  int output_fd = -1;
  // Descriptors the program reaches as /dev/fd/N, each above 2 (else the
  // program is not run); every other descriptor above 2 is closed in it.
  std::vector<int> shared_fds;
};

struct ProgramResult {
  // The exit status, 128 + the signal's number for a program that a signal
  // ended, -1 when it could not be started at all.
  int status = -1;
  // The last lines it wrote on standard error that are not "DEBUG:" lines,
  // each cut to a sensible length.
  std::vector<std::string> complaints;
};

// Runs the call in a child process (of the caller's process group) and
// waits for it.
ProgramResult run_program(const ProgramCall& call);

}  // namespace vellumix
