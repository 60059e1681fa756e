#pragma once

#include <sys/types.h>

namespace vellumix {

// True while a process of the process group pgid has not ended (zombies
// count as ended).
bool group_has_live_members(pid_t pgid);

// The CPU time, in clock ticks, of the processes of group pgid that have
// not been reaped, each with what its reaped children used: what the group
// has used, but for processes that left it and orphans that init reaped.
// 0 without /proc.
unsigned long long group_cpu_ticks(pid_t pgid);

}  // namespace vellumix
