/*
 * Bounds a conversion in two ways. TimeLimitWatch compares elapsed time and the CPU ticks of a
 * process group with the configured limits whenever check() is called, while limit_cpu_time() has
 * the kernel bound each process. hit_cpu_limit() recognises the second kind from an exit status.
 */
#include "delivery/job_time_limit.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "base/process_group.h"
#include "config/option_table.h"

namespace vellumix {

JobTimeLimits configured_time_limits() {
  return {option_int(Opt::MaxJobSeconds), option_int(Opt::MaxJobCPUSeconds)};
}

std::string duration_text(std::int64_t seconds) {
  const auto counted = [](std::int64_t n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
  };
  // Zero is a multiple of everything, so it is kept for "0 seconds"; 5400 gives "90 minutes".
  if (seconds != 0 && seconds % 3600 == 0) return counted(seconds / 3600, "hour");
  if (seconds != 0 && seconds % 60 == 0) return counted(seconds / 60, "minute");
  return counted(seconds, "second");
}

std::string wall_limit_reason(std::int32_t seconds) {
  return "the job took longer than its time limit of " + duration_text(seconds);
}

std::string cpu_limit_reason(std::int32_t seconds) {
  return "the job used more than its CPU time limit of " + duration_text(seconds);
}

TimeLimitWatch::TimeLimitWatch(JobTimeLimits limits, pid_t group)
    : limits_(limits), group_(group), start_(std::chrono::steady_clock::now()) {
  const long ticks = ::sysconf(_SC_CLK_TCK);
  ticks_per_second_ = ticks > 0 ? static_cast<unsigned long long>(ticks) : 100;
}

TimeLimitWatch::Passed TimeLimitWatch::check() const {
  // Tested first, so a job past both limits reports the wall time.
  if (limits_.wall_seconds != 0 &&
      std::chrono::steady_clock::now() - start_ >= std::chrono::seconds(limits_.wall_seconds)) {
    return Passed::Wall;
  }
  // Widened before multiplying: 30 seconds at 100 ticks make 3000.
  if (limits_.cpu_seconds != 0 &&
      group_cpu_ticks(group_) >= static_cast<unsigned long long>(limits_.cpu_seconds) * ticks_per_second_) {
    return Passed::Cpu;
  }
  return Passed::None;
}

void limit_cpu_time(std::int32_t seconds) {
  // Done even without a limit: an ignored signal stays ignored across exec.
  std::signal(SIGXCPU, SIG_DFL);
  if (seconds == 0) return;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_CPU, &limit) != 0) return;
  const auto soft = static_cast<rlim_t>(seconds);
  // Never above what the backend itself was given.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= soft) return;
  limit.rlim_cur = soft;
  limit.rlim_max = soft + 1;
  ::setrlimit(RLIMIT_CPU, &limit);
}

bool hit_cpu_limit(int status) {
  if (status < 0) return false;
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGXCPU;
  // A shell reports a command killed by signal n as 128 + n.
  return WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGXCPU;
}

}  // namespace vellumix
