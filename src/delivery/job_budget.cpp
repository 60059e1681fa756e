#include "delivery/job_budget.h"

#include <sys/statvfs.h>

namespace vellumix {
namespace {

// Less room than this left behind a failed conversion (a sixteenth of a
// small file system): what it wrote filled the file system, though a
// writer's last block may not have fit.
constexpr std::uint64_t kNearlyFull = 1024 * 1024;

bool nearly_full(const struct statvfs& st) {
  const std::uint64_t total = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
  const std::uint64_t room = total / 16 < kNearlyFull ? total / 16 : kNearlyFull;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize < room;
}

}  // namespace

std::string byte_size_text(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"TiB", "GiB", "MiB", "KiB"};
  for (int i = 0; i < 4; ++i) {
    const std::uint64_t unit = std::uint64_t{1} << (10 * (4 - i));
    if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + " " + kUnits[i];
  }
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string budget_reason(std::uint64_t budget) {
  return "job output limit of " + byte_size_text(budget) + " reached";
}

std::string full_disk_reason(int output_fd, const std::string& temp_directory) {
  struct statvfs st;
  if (output_fd >= 0 && ::fstatvfs(output_fd, &st) == 0 && nearly_full(st)) {
    return "no space left on the device of the output directory";
  }
  if (!temp_directory.empty() && ::statvfs(temp_directory.c_str(), &st) == 0 && nearly_full(st)) {
    return "no space left on the device of the temporary directory";
  }
  return "";
}

}  // namespace vellumix
