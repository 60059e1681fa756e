#include "printer_app/backend/backend_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "backend_interface/exit_status.h"
#include "backend_interface/published_report.h"
#include "printer_app/backend/backend_pages.h"
#include "printer_app/backend/kept_report.h"
#include "printer_app/backend/published_channel.h"
#include "printer_app/core/upload_limits.h"
#include "base/child_start.h"
#include "base/exec_vector.h"
#include "base/unique_fd.h"

namespace vellumix::printer_app {
namespace {

// The group CUPS runs backends in; absent when there is no such group.
bool lp_group(gid_t& gid) {
  group entry {};
  group* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getgrnam_r("lp", &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  gid = found->gr_gid;
  return true;
}

[[noreturn]] void child_fail(const char* message) {
  (void)!::write(STDERR_FILENO, message, std::strlen(message));
  _exit(kCancelJobStatus);
}

// In the child, between its start and exec: only async-signal-safe calls.
// The child shares the server's memory until it execs: the group changes
// are the system calls themselves, for this child alone: glibc's setgid
// and setgroups walk the server's threads, as if the child were one of
// them, under a lock another thread of the server may hold.
[[noreturn]] void exec_child(bool take_lp, gid_t lp, pid_t server, char** argv, char** envp, const char* path,
                             const char* exec_failed) {
  if (take_lp) {
    if (::syscall(SYS_setgroups, 1, &lp) != 0) child_fail("ERROR: cannot set the backend's groups\n");
    if (::syscall(SYS_setgid, lp) != 0) child_fail("ERROR: cannot set the backend's group\n");
  }
  // A killed server cancels its jobs' deliveries as CUPS cancels a job: the
  // backend takes SIGTERM, ends its conversion and leaves no file of its
  // own, so that no PDF is published after the server that would record
  // it is gone. Asked for after the group changed, which clears it; a
  // server gone before then is seen here.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != server)
    child_fail("ERROR: the printer application is gone\n");
  ::umask(077);
  // The server's bound on spooled documents is not the backend's on PDFs.
  release_file_size_limit();
  ::execve(path, argv, envp);
  // The path and the system's reason, so that a job that could not start
  // says which file is missing or refused; strerrordesc_np only reads a table.
  const char* reason = ::strerrordesc_np(errno);
  (void)!::write(STDERR_FILENO, exec_failed, std::strlen(exec_failed));
  (void)!::write(STDERR_FILENO, reason != nullptr ? reason : "unknown error", std::strlen(reason != nullptr ? reason : "unknown error"));
  child_fail("\n");
}

class LineSplitter {
 public:
  template <typename Each>
  void feed(const char* data, std::size_t size, Each&& each) {
    pending_.append(data, size);
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1)
      each(pending_.substr(start, nl - start));
    pending_.erase(0, start);
    if (pending_.size() > 4096) {  // a line without end: take it as it is
      each(pending_);
      pending_.clear();
    }
  }
  template <typename Each>
  void finish(Each&& each) {
    if (!pending_.empty()) each(pending_);
    pending_.clear();
  }

 private:
  std::string pending_;
};

}  // namespace

BackendOutcome run_backend(const BackendJob& job, const BackendWatch& watch) {
  BackendOutcome outcome;
  std::vector<std::string> args = backend_arguments(job);
  std::vector<std::string> env = backend_environment(job);
  env.push_back(published_report_assignment());
  env.insert(env.end(), job.extra_environment.begin(), job.extra_environment.end());
  std::vector<char*> argv = exec_vector(args);
  std::vector<char*> envp = exec_vector(env);
  // Made here: the child may only make async-signal-safe calls.
  const std::string exec_failed = "ERROR: cannot run the backend " + job.backend + ": ";
  gid_t lp = 0;
  const bool take_lp = ::geteuid() == 0 && lp_group(lp);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    outcome.error = std::string("cannot prepare the backend's standard error: ") + std::strerror(errno);
    return outcome;
  }
  UniqueFd err_read(pipe_fds[0]);
  UniqueFd err_write(pipe_fds[1]);
  PublishedChannel published;
  const bool channel = job.report_file.empty()
                           ? published.open()
                           : published.open_kept(job.report_file,
                                                 kept_report_header(job.printer, job.job_id, job.user, job.title));
  if (!channel) {
    outcome.error = std::string("cannot prepare the backend's report channel: ") + std::strerror(errno);
    return outcome;
  }

  ChildStart start;
  start.descriptors = {{STDIN_FILENO, kNullDevice},
                       {STDOUT_FILENO, kNullDevice},
                       {STDERR_FILENO, err_write.get()},
                       {kPublishedReportFd, published.write_end()}};
  // A cancel ends the whole group.
  start.own_process_group = true;
  // PAPPL's handlers (and its ignored signals) are not the backend's; a
  // cancel that came since the fork is delivered once the child runs.
  start.default_signals = true;
  start.failed_status = kCancelJobStatus;
  // Not a copy of the server's page tables for every job: the fork's cost
  // grew with the server's memory, and its copy-on-write faults stalled
  // every thread of the server.
  start.execs = true;
  const pid_t server = ::getpid();
  auto exec = [&] { exec_child(take_lp, lp, server, argv.data(), envp.data(), job.backend.c_str(), exec_failed.c_str()); };
  const pid_t pid = start_child(start, exec);
  if (pid < 0) {
    outcome.error = std::string("cannot start the backend: ") + std::strerror(errno);
    return outcome;
  }
  outcome.started = true;
  err_write.reset();
  published.close_write_end();

  LineSplitter lines;
  BackendPageCount pages;
  auto each_line = [&](const std::string& line) {
    if (watch.log) watch.log(line);
    if (pages.take(line)) outcome.pages = pages.pages();
    std::string text = backend_error_text(line);
    if (!text.empty()) outcome.error = std::move(text);
  };
  using Clock = std::chrono::steady_clock;
  // Readable once the backend has exited: its end is seen when it comes,
  // whether or not its standard error is still open.
  const UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // Without one (an old kernel) the exit is looked for this often.
  constexpr int kExitCheckMs = 10;
  // How often a cancel is looked for.
  constexpr int kCancelCheckMs = 200;
  bool signalled = false;
  bool killed = false;
  Clock::time_point term_sent;
  bool reaped = false;
  int wait_status = 0;
  while (!reaped) {
    if (watch.canceled && !signalled && watch.canceled()) {
      outcome.canceled = true;
      signalled = true;
      term_sent = Clock::now();
      ::kill(-pid, SIGTERM);
    }
    if (signalled && !killed && Clock::now() - term_sent > std::chrono::seconds(watch.kill_delay_seconds)) {
      killed = true;
      ::kill(-pid, SIGKILL);
    }
    pollfd watched[2];
    nfds_t count = 0;
    if (err_read) watched[count++] = {err_read.get(), POLLIN, 0};
    if (exited) watched[count++] = {exited.get(), POLLIN, 0};
    const int n = ::poll(watched, count, exited ? kCancelCheckMs : kExitCheckMs);
    if (n > 0 && err_read && watched[0].revents != 0) {
      char buffer[4096];
      const ssize_t got = ::read(err_read.get(), buffer, sizeof buffer);
      if (got > 0) {
        lines.feed(buffer, static_cast<std::size_t>(got), each_line);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        lines.finish(each_line);
        err_read.reset();
      }
      continue;
    }
    const pid_t done = ::waitpid(pid, &wait_status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) reaped = true;
  }
  // What is left of the pipe's data came before the end.
  if (err_read) {
    char buffer[4096];
    ::fcntl(err_read.get(), F_SETFL, O_NONBLOCK);
    for (ssize_t got; (got = ::read(err_read.get(), buffer, sizeof buffer)) > 0;)
      lines.feed(buffer, static_cast<std::size_t>(got), each_line);
    lines.finish(each_line);
  }
  // A canceled job leaves nothing running behind it.
  if (outcome.canceled) ::kill(-pid, SIGKILL);

  outcome.published = published.take_report();
  if (WIFEXITED(wait_status)) {
    outcome.exited = true;
    outcome.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    outcome.status = WTERMSIG(wait_status);
  }
  return outcome;
}

}  // namespace vellumix::printer_app
