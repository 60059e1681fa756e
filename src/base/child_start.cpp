#include "base/child_start.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/unique_fd.h"

namespace vellumix {
namespace {

// Where close_range is missing, the bound that programs of this system
// open descriptors below.
constexpr int kFallbackDescriptorBound = 1024;

// Everything the child needs, made before the fork.
struct Plan {
  const ChildStart& start;
  std::vector<int> sources;  // per descriptor: what it is made from here
  std::vector<int> lifted;   // per descriptor: its copy above every target
  std::vector<int> kept;     // the numbers above 2 that stay open, sorted
  int floor = STDERR_FILENO + 1;  // above every target number
  sigset_t mask;             // the calling thread's mask
};

void close_from(unsigned first, unsigned last) {
  if (first > last) return;
  if (::close_range(first, last, 0) == 0) return;
  const unsigned bound = std::min(last, static_cast<unsigned>(kFallbackDescriptorBound));
  for (unsigned fd = first; fd <= bound; ++fd) ::close(static_cast<int>(fd));
}

// Each source is copied above every target first, so that placing one
// descriptor never overwrites the source of another.
bool place_descriptors(Plan& plan) {
  const std::vector<ChildDescriptor>& wanted = plan.start.descriptors;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    plan.lifted[i] = ::fcntl(plan.sources[i], F_DUPFD, plan.floor);
    if (plan.lifted[i] < 0) return false;
  }
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (::dup2(plan.lifted[i], wanted[i].number) < 0) return false;
  }
  if (plan.start.keep_other_descriptors) {
    for (const int fd : plan.lifted) ::close(fd);
    return true;
  }
  unsigned next = STDERR_FILENO + 1;
  for (const int fd : plan.kept) {
    close_from(next, static_cast<unsigned>(fd) - 1);
    next = static_cast<unsigned>(fd) + 1;
  }
  close_from(next, ~0U);
  return true;
}

// What exec would do to the handlers: caught signals back to their
// default, ignored ones left ignored.
void reset_caught_signals() {
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action;
    if (::sigaction(sig, nullptr, &action) != 0) continue;
    if ((action.sa_flags & SA_SIGINFO) == 0 && (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN)) {
      continue;
    }
    action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
}

void reset_signals(const Plan& plan) {
  // A child that shares this process's memory must not run its handlers.
  if (plan.start.execs && !plan.start.default_signals) reset_caught_signals();
  if (!plan.start.default_signals) {
    ::sigprocmask(SIG_SETMASK, &plan.mask, nullptr);
    return;
  }
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // The C library refuses its own signals and SIGKILL/SIGSTOP: left as they are.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void run_child(Plan& plan, ChildBody body, void* context) {
  if (plan.start.own_process_group) ::setpgid(0, 0);
  if (!place_descriptors(plan)) _exit(plan.start.failed_status);
  reset_signals(plan);
  body(context);
  _exit(plan.start.failed_status);
}

struct CloneCall {
  Plan* plan;
  ChildBody body;
  void* context;
};

int run_cloned_child(void* call) {
  auto* c = static_cast<CloneCall*>(call);
  run_child(*c->plan, c->body, c->context);
}

// A child on a stack of its own in this process's memory, which this
// thread waits for until it execs or ends (CLONE_VFORK).
pid_t clone_sharing_memory(Plan& plan, ChildBody body, void* context) {
  constexpr std::size_t kStackSize = 256 * 1024;
  void* stack = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  CloneCall call{&plan, body, context};
  const pid_t pid = ::clone(run_cloned_child, static_cast<char*>(stack) + kStackSize,
                            CLONE_VM | CLONE_VFORK | SIGCHLD, &call);
  const int clone_error = errno;
  ::munmap(stack, kStackSize);
  errno = clone_error;
  return pid;
}

// AddressSanitizer cannot follow a child that runs on a stack of its own
// in this process's memory (it warns at the exec and may report falsely
// after it): a sanitized build starts every child as a plain fork.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCanShareMemory = false;
#else
constexpr bool kCanShareMemory = true;
#endif

}  // namespace

pid_t start_child(const ChildStart& start, ChildBody body, void* context) {
  Plan plan{start, {}, std::vector<int>(start.descriptors.size(), -1), {}, STDERR_FILENO + 1, {}};
  UniqueFd null_device;
  for (const ChildDescriptor& d : start.descriptors) {
    if (d.number < 0 || (d.from < 0 && d.from != kNullDevice)) {
      errno = EBADF;
      return -1;
    }
    if (d.from == kNullDevice && !null_device) {
      null_device = UniqueFd(::open("/dev/null", O_RDWR | O_CLOEXEC));
      if (!null_device) return -1;
    }
    plan.sources.push_back(d.from == kNullDevice ? null_device.get() : d.from);
    plan.floor = std::max(plan.floor, d.number + 1);
    if (d.number > STDERR_FILENO) plan.kept.push_back(d.number);
  }
  std::sort(plan.kept.begin(), plan.kept.end());

  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &plan.mask);
  const pid_t pid = start.execs && kCanShareMemory ? clone_sharing_memory(plan, body, context) : ::fork();
  if (pid == 0) run_child(plan, body, context);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &plan.mask, nullptr);
  if (pid > 0 && start.own_process_group) ::setpgid(pid, pid);
  errno = fork_error;
  return pid;
}

}  // namespace vellumix
