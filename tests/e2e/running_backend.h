#pragma once

// A backend started as the scheduler starts one, leader of a process group
// of its own, whose standard input the test holds open and feeds at will,
// so that it can be signalled in the middle of a job; and a way to hold it
// at the start of the job.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "common/test_helpers.h"

namespace vellumix::e2e {

// Polls condition until it holds; false when it never did. The bound only
// stops a test whose backend is stuck: a slow machine takes more rounds.
inline bool eventually(const std::function<bool()>& condition) {
  return test::poll_until(3000, std::chrono::milliseconds(10), condition) || condition();
}

// Holds a backend at its first reading of fifo (given to it as its PPD
// file, say): waits until the backend has opened the FIFO and opens it for
// writing, which keeps the backend waiting for data. An empty regular file
// takes the FIFO's place, so any later reading goes through at once.
// Closing the returned end lets the backend go on; invalid if the backend
// never got there.
inline UniqueFd hold_at_fifo(const std::string& fifo) {
  UniqueFd writer;
  eventually([&] {
    writer.reset(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    return static_cast<bool>(writer);
  });
  const std::string empty = fifo + ".empty";
  test::write_file(empty, "");
  if (writer && ::rename(empty.c_str(), fifo.c_str()) != 0) writer.reset();
  return writer;
}

// Makes a FIFO at fifo the job's PPD file, for hold_at_fifo(). False when
// no FIFO could be made.
inline bool ppd_from_fifo(test::ProcessSpec& spec, const std::string& fifo) {
  ::unlink(fifo.c_str());
  if (::mkfifo(fifo.c_str(), 0644) != 0) return false;
  spec.env["PPD"] = fifo;
  return true;
}

class RunningBackend {
 public:
  // Starts spec (its stdin_data is ignored); standard output and error go
  // to /dev/null.
  explicit RunningBackend(const test::ProcessSpec& spec) {
    ::signal(SIGPIPE, SIG_IGN);  // the backend may stop reading early
    test::ExecVectors exec(spec);

    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(in[0], 0);
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      ::execve(exec.program(), exec.argv(), exec.envp());
      _exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);
    ::close(in[0]);
    input_ = in[1];
  }
  ~RunningBackend() {
    close_input();
    if (pid_ > 0 && !ended_) {
      ::kill(-pid_, SIGKILL);
      wait();
    }
  }
  RunningBackend(const RunningBackend&) = delete;
  RunningBackend& operator=(const RunningBackend&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  bool write(const std::string& data) {
    return input_ >= 0 && ::write(input_, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  }
  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  // As the scheduler cancels: the backend's whole process group.
  void signal_group(int sig) const { ::kill(-pid_, sig); }
  void signal(int sig) const { ::kill(pid_, sig); }

  // The exit status (128 + signal for a signal); -1 when the backend did
  // not end within the bound of eventually(), after which it is killed.
  int wait() {
    int status = 0;
    const bool ended = eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) {
      ::kill(-pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    ended_ = true;
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool ended_ = false;
};

}  // namespace vellumix::e2e
