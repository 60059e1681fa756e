#pragma once

// The one reader of /proc for both programs: small files that the kernel
// makes up as they are read.
#include <optional>
#include <string>

namespace vellumix {

// The whole text of a small file of /proc; "" when it cannot be read.
std::string read_proc_file(const char* path);

// The positive number at the start of a file such as
// /proc/sys/kernel/pid_max; nothing when it holds none.
std::optional<long long> read_proc_number(const char* path);

// The path of the program this process runs; "" when /proc does not say.
std::string own_program_path();

}  // namespace vellumix
