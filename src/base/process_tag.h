#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vellumix {

// A running process named so that the name stays its own once the process
// id is taken again: the id and the start time (in clock ticks since boot),
// as "<pid>-<start>".
struct ProcessTag {
  pid_t pid = 0;
  unsigned long long start = 0;
};

// The fields of /proc/PID/stat after the command name (which may hold
// blanks and parentheses), starting with the state; "" when pid runs no
// more.
std::string process_stat_fields(pid_t pid);

// True for the fields of a process that runs no more: none, or those of
// a zombie (which its parent has not reaped yet) or a dead one.
bool stat_says_ended(const std::string& fields);

// True once process pid runs no more (a zombie counts as ended).
bool process_has_ended(pid_t pid);

// The start time of process pid; nothing when it runs no more.
std::optional<unsigned long long> process_start_time(pid_t pid);

// This process's tag (read once).
const ProcessTag& own_process_tag();

std::string tag_text(const ProcessTag& tag);

// Reads "<pid>-<start>" from the front of text, where it must be followed
// by end (a terminator or another character); nothing for any other text.
std::optional<ProcessTag> read_tag(const char* text, char end = '\0');

// True while the process of tag is running: the same id and the same start.
bool tag_is_running(const ProcessTag& tag);

// When process pid started, in seconds since the epoch; nothing when it
// runs no more.
std::optional<long long> process_start_seconds(pid_t pid);

}  // namespace vellumix
