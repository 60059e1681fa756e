#include "base/program_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "base/child_exit.h"
#include "base/exec_vector.h"
#include "base/unique_fd.h"

namespace vellumix {
namespace {

constexpr std::size_t kKeptLines = 8;
constexpr std::size_t kLineLimit = 400;

// Runs in the forked child: only calls that are safe after fork.
[[noreturn]] void exec_call(const ProgramCall& call, int output_fd, char* const* argv, char* const* envp,
                           int error_fd) {
  const int devnull = ::open("/dev/null", O_RDWR);
  if (devnull < 0) _exit(127);
  if (::dup2(devnull, STDIN_FILENO) < 0) _exit(127);
  if (::dup2(output_fd >= 0 ? output_fd : devnull, STDOUT_FILENO) < 0) _exit(127);
  if (::dup2(error_fd, STDERR_FILENO) < 0) _exit(127);
  // Nothing of the backend's reaches the program (the scheduler's status
  // and back channels included) but what it is meant to read.
  for (int fd = 3; fd < 1024; ++fd) {
    bool shared = false;
    for (int s : call.shared_fds) shared = shared || s == fd;
    if (shared) {
      ::fcntl(fd, F_SETFD, 0);
    } else {
      ::close(fd);
    }
  }
  ::execve(argv[0], argv, envp);
  _exit(127);
}

void keep_complaint(std::deque<std::string>& kept, std::string line) {
  if (line.empty() || line.rfind("DEBUG:", 0) == 0) return;
  if (line.size() > kLineLimit) line.resize(kLineLimit);
  kept.push_back(std::move(line));
  if (kept.size() > kKeptLines) kept.pop_front();
}

}  // namespace

ProgramResult run_program(const ProgramCall& call) {
  ProgramResult result;
  if (call.argv.empty()) return result;
  for (int fd : call.shared_fds) {
    if (fd <= STDERR_FILENO) return result;
  }
  // Away from the standard descriptors, which the child sets up first.
  UniqueFd output;
  if (call.output_fd >= 0) {
    output = duplicate_above_standard(call.output_fd);
    if (!output) return result;
  }
  const std::vector<char*> argv = exec_vector(call.argv);
  const std::vector<char*> envp = exec_vector(call.env);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  UniqueFd reader(pipe_fds[0]);
  UniqueFd writer = duplicate_above_standard(pipe_fds[1]);
  ::close(pipe_fds[1]);
  if (!writer) return result;

  const pid_t child = ::fork();
  if (child < 0) return result;
  if (child == 0) exec_call(call, output.get(), argv.data(), envp.data(), writer.get());
  writer.reset();

  std::deque<std::string> kept;
  std::string line;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(reader.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        keep_complaint(kept, std::move(line));
        line.clear();
      } else if (line.size() <= kLineLimit) {
        line.push_back(buffer[i]);
      }
    }
  }
  keep_complaint(kept, std::move(line));

  const int status = wait_for_exit(child);
  if (status < 0) return result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.complaints.assign(kept.begin(), kept.end());
  return result;
}

}  // namespace vellumix
