#pragma once

namespace vellumix {

// The process entry: sets "SHELL" unless set, then runs discovery (no
// arguments), a job (five or six arguments) or prints the usage message.
// Returns the exit status.
int backend_main(int argc, char** argv);

}  // namespace vellumix
