#include "base/program_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "base/child_exit.h"
#include "base/child_start.h"
#include "base/exec_vector.h"
#include "base/unique_fd.h"

namespace vellumix {
namespace {

constexpr std::size_t kKeptLines = 8;
constexpr std::size_t kLineLimit = 400;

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
  if (call.output_fd >= 0 && ::fcntl(call.output_fd, F_GETFD) < 0) return result;
  const std::vector<char*> argv = exec_vector(call.argv);
  const std::vector<char*> envp = exec_vector(call.env);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  UniqueFd reader(pipe_fds[0]);
  UniqueFd writer(pipe_fds[1]);

  // Nothing of the backend's reaches the program (the scheduler's status
  // and back channels included) but what it is meant to read.
  ChildStart start;
  start.descriptors = {{STDIN_FILENO, kNullDevice},
                       {STDOUT_FILENO, call.output_fd >= 0 ? call.output_fd : kNullDevice},
                       {STDERR_FILENO, writer.get()}};
  for (int fd : call.shared_fds) start.descriptors.push_back({fd, fd});
  start.execs = true;
  auto exec = [&] { ::execve(argv[0], argv.data(), envp.data()); };
  const pid_t child = start_child(start, exec);
  if (child < 0) return result;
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
