#pragma once

#include <sys/types.h>

#include <optional>

namespace vellumix {

// Makes a missing "Log" directory (quietly, mode 0700). False when that
// fails: the job then ends before any log exists.
bool prepare_log_directory();

// Makes a missing "Spool" directory with mode 0751 and, when the "Grp"
// group exists, that group. False (logged) when it cannot be made or its
// mode cannot be set; a group that cannot be given is not fatal.
bool prepare_spool_directory(std::optional<gid_t> job_group);

}  // namespace vellumix
