/*
 * Identifies a process by its id and start time, both checked against /proc. process_stat_fields
 * cuts the stat line after the command name, and the tests for an ended process and the start time
 * read on from there. A tag becomes text in tag_text and comes back through read_tag;
 * tag_is_running then compares its start with the current one.
 */
#include "base/process_tag.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/proc_file.h"

namespace vellumix {
namespace {

bool read_number(const char*& p, unsigned long long& value) {
  // strtoull itself would skip blanks and take a sign, turning "-1" into a huge number.
  if (*p < '0' || *p > '9') return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoull(p, &end, 10);
  if (errno != 0) return false;
  p = end;
  return true;
}

}  // namespace

std::string process_stat_fields(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const std::string stat = read_proc_file(path);
  // The name may hold ")" itself, so the last one counts: "7 (a) b) S 1" gives "S 1".
  const std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 > stat.size()) return "";
  return stat.substr(paren + 2);
}

bool stat_says_ended(const std::string& fields) {
  return fields.empty() || fields[0] == 'Z' || fields[0] == 'X';
}

bool process_has_ended(pid_t pid) { return stat_says_ended(process_stat_fields(pid)); }

std::optional<unsigned long long> process_start_time(pid_t pid) {
  // The start time is field 22, the 20th after the command name.
  const std::string fields = process_stat_fields(pid);
  if (fields.empty()) return std::nullopt;
  const char* p = fields.c_str();
  // p starts on field 3, so passing 19 blanks leads to field 22.
  for (int field = 0; field < 19; ++field) {
    p = std::strchr(p, ' ');
    if (p == nullptr) return std::nullopt;
    ++p;
  }
  unsigned long long start = 0;
  if (!read_number(p, start)) return std::nullopt;
  return start;
}

const ProcessTag& own_process_tag() {
  static const ProcessTag tag{::getpid(), process_start_time(::getpid()).value_or(0)};
  return tag;
}

std::string tag_text(const ProcessTag& tag) {
  return std::to_string(static_cast<long long>(tag.pid)) + "-" + std::to_string(tag.start);
}

std::optional<ProcessTag> read_tag(const char* text, char end) {
  unsigned long long pid = 0, start = 0;
  const char* p = text;
  // The upper bound keeps the cast to pid_t below from changing the value.
  if (!read_number(p, pid) || *p != '-' || pid == 0 || pid > 0x7fffffff) return std::nullopt;
  ++p;
  // With the default end, "812-5531" is read and "812-5531x" is not.
  if (!read_number(p, start) || *p != end) return std::nullopt;
  return ProcessTag{static_cast<pid_t>(pid), start};
}

bool tag_is_running(const ProcessTag& tag) {
  const std::optional<unsigned long long> start = process_start_time(tag.pid);
  // A later process with the same id has another start time.
  return start && *start == tag.start;
}

std::optional<long long> process_start_seconds(pid_t pid) {
  const std::optional<unsigned long long> start = process_start_time(pid);
  if (!start) return std::nullopt;
  const std::string stat = read_proc_file("/proc/stat");
  const std::size_t at = stat.find("\nbtime ");
  if (at == std::string::npos) return std::nullopt;
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return std::nullopt;
  const long long boot = std::atoll(stat.c_str() + at + 7);
  // At 100 ticks a second, a start of 12345 adds 123 whole seconds to the boot time.
  return boot + static_cast<long long>(*start / static_cast<unsigned long long>(ticks));
}

}  // namespace vellumix
