#pragma once

#include <sys/types.h>

namespace vellumix {

// True while a process of the process group pgid has not ended (zombies
// count as ended).
bool group_has_live_members(pid_t pgid);

}  // namespace vellumix
