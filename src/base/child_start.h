#pragma once

// How both programs start a child process: the descriptors it has, its
// process group and its signals are set up in the child between fork and
// what it runs, with nothing there but async-signal-safe calls, so that a
// threaded server may start one too.
#include <sys/types.h>

#include <vector>

namespace vellumix {

// The descriptor number in the child and the descriptor of this process it
// is made from; kNullDevice for /dev/null.
inline constexpr int kNullDevice = -1;
struct ChildDescriptor {
  int number;
  int from;
};

struct ChildStart {
  // The child's descriptors: a standard one not named here stays as it is
  // in this process, and every other descriptor above 2 is closed in the
  // child unless keep_other_descriptors. The sources may be any numbers,
  // one another's targets included.
  std::vector<ChildDescriptor> descriptors;
  bool keep_other_descriptors = false;
  // A process group of its own, made on both sides of the fork, so that it
  // exists before either side can signal it.
  bool own_process_group = false;
  // Every signal back to its default action and none blocked: a server's
  // handlers and ignored signals are not the child's. Otherwise the child
  // keeps this thread's mask and the actions (which exec resets but for
  // ignored signals).
  bool default_signals = false;
  // The exit status of a child that could not be set up, or whose body
  // returned.
  int failed_status = 127;
};

// Runs in the child once it is set up: it execs or _exits, and makes only
// async-signal-safe calls.
using ChildBody = void (*)(void* context);

// Forks a child as start says that then runs body(context). Signals are
// blocked in the calling thread across the fork, so that none reaches the
// child while it still has this process's handlers. The child's process
// id, or -1 (errno set) when none could be made or start names a
// descriptor number below 0.
pid_t start_child(const ChildStart& start, ChildBody body, void* context);

// The same with a callable, which runs in the child.
template <typename Body>
pid_t start_child(const ChildStart& start, Body& body) {
  return start_child(start, [](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

}  // namespace vellumix
