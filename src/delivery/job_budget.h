#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vellumix {

// "4 GiB", "512 MiB", "64 KiB" for exact multiples, else "<n> bytes".
std::string byte_size_text(std::uint64_t bytes);

// The state message of a job stopped by "MaxJobBytes".
std::string budget_reason(std::uint64_t budget);

// Why a conversion failed when its file systems are full; "" when neither
// the output directory's (through the open file output_fd) nor the
// temporary directory's is.
std::string full_disk_reason(int output_fd, const std::string& temp_directory);

}  // namespace vellumix
