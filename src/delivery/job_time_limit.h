#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace vellumix {

// How long a job's conversion may run ("MaxJobSeconds") and how much CPU
// time its processes may use together ("MaxJobCPUSeconds"); 0: no bound.
struct JobTimeLimits {
  std::int32_t wall_seconds = 0;
  std::int32_t cpu_seconds = 0;

  bool any() const { return wall_seconds != 0 || cpu_seconds != 0; }
};

JobTimeLimits configured_time_limits();

// "30 minutes", "2 hours", "1 second", "90 seconds".
std::string duration_text(std::int64_t seconds);

// The state messages of a job stopped by either limit.
std::string wall_limit_reason(std::int32_t seconds);
std::string cpu_limit_reason(std::int32_t seconds);

// Which limit a conversion that started now has passed, if any. The CPU
// time is that of the conversion's process group as a whole, so that
// neither a converter that starts many processes nor one that starts
// them one after another gets more than the group.
class TimeLimitWatch {
 public:
  enum class Passed { None, Wall, Cpu };

  TimeLimitWatch(JobTimeLimits limits, pid_t group);
  Passed check() const;

 private:
  JobTimeLimits limits_;
  pid_t group_;
  std::chrono::steady_clock::time_point start_;
  unsigned long long ticks_per_second_;
};

// In the conversion child, before it runs anything: no process of the job
// uses more CPU time than the whole job may (SIGXCPU at the limit, SIGKILL
// a second later for one that catches it), including one that leaves
// the group the parent watches.
void limit_cpu_time(std::int32_t seconds);

// True for a command's status that says SIGXCPU ended it, or its shell.
bool hit_cpu_limit(int status);

}  // namespace vellumix
