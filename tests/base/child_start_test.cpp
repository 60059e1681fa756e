/*
 * Starts real children through start_child and has most of them judge their own descriptors,
 * process group and signal state. The verdict comes back as the exit status: run_check gives 0 or
 * 1 for the check, the start's failed status when the set-up failed, and -1 when no child started
 * or it did not exit normally. The tests first arrange this process's own descriptors and signals,
 * because a child begins with those, and then look at what the start changed.
 */
#include "base/child_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

namespace vellumix {
namespace {

// The exit status of a child started as start says that runs check and
// exits 0 when it holds, 1 when not.
int run_check(const ChildStart& start, const std::function<bool()>& check) {
  // Leaving through _exit keeps the child from running the test program's exit handlers or
  // flushing its copied output buffers.
  auto body = [&] { _exit(check() ? 0 : 1); };
  const pid_t pid = start_child(start, body);
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Compares the open file, not the descriptor number, so a file is recognised wherever it was
// placed.
bool same_file(int fd, const struct stat& want) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino && st.st_rdev == want.st_rdev;
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

// Descriptors at fixed numbers in this process, closed at the end.
class Numbered {
 public:
  void put(int fd, int number) {
    ASSERT_GE(fd, 0);
    // dup2 leaves close-on-exec off on the new number, whatever flags the file was opened with. A
    // number is recorded only once it is taken, so the destructor closes no other.
    ASSERT_EQ(::dup2(fd, number), number);
    ::close(fd);
    numbers_.push_back(number);
  }
  ~Numbered() {
    for (int n : numbers_) ::close(n);
  }

 private:
  std::vector<int> numbers_;
};

TEST(ChildStartTest, ChildHasTheNamedDescriptorsAndNoOthers) {
  // Two sources that are each other's targets, and one left out.
  Numbered fds;
  fds.put(::open("/dev/zero", O_RDONLY | O_CLOEXEC), 40);
  fds.put(::open("/dev/full", O_WRONLY | O_CLOEXEC), 41);
  fds.put(::open("/dev/urandom", O_RDONLY), 42);
  struct stat zero {}, full {}, null {};
  ASSERT_EQ(::stat("/dev/zero", &zero), 0);
  ASSERT_EQ(::stat("/dev/full", &full), 0);
  ASSERT_EQ(::stat("/dev/null", &null), 0);

  struct Case {
    const char* what;
    bool keep_others;
    std::function<bool()> check;
  };
  const Case cases[] = {
      {"placed, and the rest closed", false,
       [&] {
         bool others_closed = true;
         for (int fd = 3; fd < 256; ++fd) others_closed = others_closed && (fd == 40 || fd == 41 || !is_open(fd));
         // The two files must have changed places. F_GETFD giving 0 means close-on-exec is off, so
         // both would also survive an exec.
         return same_file(40, full) && same_file(41, zero) && same_file(0, null) && others_closed &&
                ::fcntl(40, F_GETFD) == 0 && ::fcntl(41, F_GETFD) == 0;
       }},
      {"placed, and the rest kept", true,
       [&] { return same_file(40, full) && same_file(41, zero) && same_file(0, null) && is_open(42); }},
  };
  for (const Case& c : cases) {
    // A child that execs shares this process's memory, not its descriptors.
    for (const bool execs : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (execs ? ", in shared memory" : ""));
      ChildStart start;
      // Each pair is the child's number, then the source. Copied simply in this order, 41 onto 40
      // would overwrite /dev/zero before the second pair needs it, and both numbers would end up
      // as /dev/full.
      start.descriptors = {{40, 41}, {41, 40}, {STDIN_FILENO, kNullDevice}};
      start.keep_other_descriptors = c.keep_others;
      start.execs = execs;
      EXPECT_EQ(run_check(start, c.check), 0);
    }
  }
  // This process's descriptors are as they were.
  EXPECT_TRUE(same_file(40, zero));
  EXPECT_TRUE(same_file(41, full));
}

TEST(ChildStartTest, OwnProcessGroupExistsWhenStartReturns) {
  ChildStart start;
  start.own_process_group = true;
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  start.descriptors = {{3, pipe_fds[0]}};
  // The child waits until the parent has looked.
  auto body = [] {
    char byte;
    _exit(::read(3, &byte, 1) == 1 && ::getpgid(0) == ::getpid() ? 0 : 1);
  };
  const pid_t pid = start_child(start, body);
  ASSERT_GT(pid, 0);
  ::close(pipe_fds[0]);
  // The child is still blocked in its read, so the group seen here was set by the time start_child
  // returned and not at some later moment.
  EXPECT_EQ(::getpgid(pid), pid);
  EXPECT_EQ(::write(pipe_fds[1], "x", 1), 1);
  ::close(pipe_fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Without the request the child stays in its parent's group.
  start = ChildStart{};
  EXPECT_EQ(run_check(start, [] { return ::getpgid(0) == ::getpgid(::getppid()); }), 0);
}

// Does nothing: only its address matters, to tell whether the handler is still installed.
void note_signal(int) {}

TEST(ChildStartTest, DefaultSignalsUndoTheHandlersIgnoredSignalsAndMask) {
  // One signal ignored, one handled and one blocked, since exec treats these differently: it
  // resets handlers but keeps ignored signals and the mask. The old settings are saved because
  // later tests may run in this same process.
  struct sigaction ignore = {}, handle = {}, saved_usr1 = {}, saved_usr2 = {};
  ignore.sa_handler = SIG_IGN;
  handle.sa_handler = note_signal;
  ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &saved_usr1), 0);
  ASSERT_EQ(::sigaction(SIGUSR2, &handle, &saved_usr2), 0);
  sigset_t hup, saved_mask;
  sigemptyset(&hup);
  sigaddset(&hup, SIGHUP);
  ASSERT_EQ(::sigprocmask(SIG_BLOCK, &hup, &saved_mask), 0);

  // Defaults, the caller's own, or what exec leaves of the caller's: the
  // ignored signal and the mask, but no handler.
  enum class Kind { defaults, callers, as_exec_leaves };
  const auto state = [](Kind kind) {
    return [kind] {
      struct sigaction usr1 = {}, usr2 = {};
      sigset_t mask;
      // With a null new action or set these calls only read the current state; SIG_SETMASK has no
      // effect then.
      if (::sigaction(SIGUSR1, nullptr, &usr1) != 0 || ::sigaction(SIGUSR2, nullptr, &usr2) != 0 ||
          ::sigprocmask(SIG_SETMASK, nullptr, &mask) != 0)
        return false;
      if (kind == Kind::defaults) {
        return usr1.sa_handler == SIG_DFL && usr2.sa_handler == SIG_DFL && !sigismember(&mask, SIGHUP);
      }
      const auto handler = kind == Kind::callers ? note_signal : SIG_DFL;
      // SIGTERM was not blocked here, so finding it blocked would mean the child got a wider mask
      // than the caller's.
      return usr1.sa_handler == SIG_IGN && usr2.sa_handler == handler && sigismember(&mask, SIGHUP) == 1 &&
             !sigismember(&mask, SIGTERM);
    };
  };
  ChildStart start;
  start.default_signals = true;
  EXPECT_EQ(run_check(start, state(Kind::defaults)), 0) << "default signals";
  start.default_signals = false;
  EXPECT_EQ(run_check(start, state(Kind::callers)), 0) << "the caller's signals";
  // A child in this process's memory runs none of its handlers, and
  // leaves them as they were here.
  start.execs = true;
  EXPECT_EQ(run_check(start, state(Kind::as_exec_leaves)), 0) << "the caller's signals, in shared memory";
  start.default_signals = true;
  EXPECT_EQ(run_check(start, state(Kind::defaults)), 0) << "default signals, in shared memory";
  struct sigaction usr2 = {};
  ASSERT_EQ(::sigaction(SIGUSR2, nullptr, &usr2), 0);
  EXPECT_EQ(usr2.sa_handler, note_signal);

  ::sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
  ::sigaction(SIGUSR1, &saved_usr1, nullptr);
  ::sigaction(SIGUSR2, &saved_usr2, nullptr);
}

TEST(ChildStartTest, ChildThatCannotBeSetUpEndsWithTheFailedStatus) {
  ChildStart start;
  start.failed_status = 9;
  const int closed = 200;
  // The case rests on this: with 200 open, the set-up could succeed and the check would exit 0.
  ASSERT_FALSE(is_open(closed));
  start.descriptors = {{3, closed}};
  EXPECT_EQ(run_check(start, [] { return true; }), 9) << "a source that is not open";
  start.descriptors = {};
  int ran = 0;
  // The child sets its own copy of ran and returns instead of calling _exit, which must end it
  // with the failed status, 9.
  auto returns = [&] { ran = 1; };
  const pid_t pid = start_child(start, returns);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "a body that returns";
  EXPECT_EQ(ran, 0) << "the body ran in the child only";

  // A negative target is refused before there is a child, so the caller gets -1 and has nothing to
  // wait for. Clearing errno first keeps an older EBADF from passing the test.
  start.descriptors = {{-1, STDIN_FILENO}};
  errno = 0;
  EXPECT_EQ(start_child(start, returns), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace vellumix
