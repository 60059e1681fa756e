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

// Makes the caller the parent of its descendants' orphans (a child
// subreaper), so that only_ended_child_left() can answer from the
// caller's own children. Reaping them is left to the end of the caller.
void adopt_orphans();

// True when the caller (an orphans' adopter) has no child but child, and
// child has ended unreaped: then no process that child started runs, in
// its group or out of it. False when anything else runs, or when /proc
// cannot tell: the caller then asks group_has_live_members().
bool only_ended_child_left(pid_t child);

}  // namespace vellumix
