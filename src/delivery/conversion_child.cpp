#include "delivery/conversion_child.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "backend_interface/published_report.h"
#include "base/identity.h"
#include "base/shell_runner.h"
#include "base/unique_fd.h"
#include "config/option_table.h"
#include "delivery/job_budget.h"
#include "delivery/job_progress.h"
#include "delivery/job_time_limit.h"
#include "intake/intake.h"
#include "support/cancellation.h"
#include "support/job_failure.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

// Opens /dev/null with flags on the descriptor target.
bool put_null_on(int target, int flags) {
  const int fd = ::open("/dev/null", flags);
  if (fd < 0 || fd == target) return fd >= 0;
  const bool ok = ::dup2(fd, target) >= 0;
  ::close(fd);
  return ok;
}

// The commands run on the job's document and must not speak to the
// scheduler: their standard output and error go to the sink, the
// scheduler's back and side channels (3 and 4) are closed, and no other
// descriptor of the backend survives their exec. False when no sink could
// be had.
bool isolate_commands(const ConversionJob& job) {
  const bool sunk = job.output_sink >= 0 ? ::dup2(job.output_sink, STDOUT_FILENO) >= 0
                                         : put_null_on(STDOUT_FILENO, O_WRONLY);
  // The document has been read; the rest of standard input is no
  // business of the commands.
  if (!sunk || ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0 || !put_null_on(STDIN_FILENO, O_RDONLY)) return false;
  const int log_fd = job_log_descriptor();
  for (const int fd : {3, 4}) {
    if (fd != log_fd && fd != job.reason_sink) ::close(fd);
  }
  if (::close_range(3, UINT_MAX, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  errno = 0;  // descriptors that were not open are no error of the job
  return true;
}

// The conversion goes with the backend: a backend killed outright takes
// its whole process group along, which the parent cannot do any more.
extern "C" void on_backend_gone(int) { ::kill(0, SIGKILL); }

void end_with_backend(pid_t backend) {
  struct sigaction action = {};
  action.sa_handler = on_backend_gone;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGHUP, &action, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGHUP);
  if (::getppid() != backend) on_backend_gone(SIGHUP);
}

// A file bigger than the bound ends its writer with SIGXFSZ: a bound of
// the job's own, below any the backend inherited.
void limit_file_size(const ConversionJob& job) {
  std::signal(SIGXFSZ, SIG_DFL);
  if (job.file_size_limit == 0) return;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  limit.rlim_cur = static_cast<rlim_t>(job.file_size_limit);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

bool hit_file_size_limit(int status) {
  if (status < 0) return false;
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGXFSZ;
  return WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGXFSZ;
}

std::string file_size_reason(const ConversionJob& job) {
  return job.budget_limits ? budget_reason(job.budget) : "file size limit of the backend reached";
}

// A command that SIGXCPU ended ran into the job's CPU limit, or into one
// the backend inherited.
std::string cpu_time_reason() {
  const std::int32_t limit = configured_time_limits().cpu_seconds;
  return limit != 0 ? cpu_limit_reason(limit) : "CPU time limit of the backend reached";
}

// Why publishing failed, in the user's words.
std::string publish_reason(const ConversionJob& job, int error) {
  switch (error) {
    case ENOSPC: return "no space left on the device of the output directory";
    case EDQUOT: return "disk quota of the account exceeded";
    case EFBIG: return file_size_reason(job);
    case EPERM:
    case EACCES:
    case EEXIST:
    case EBUSY: return "the output file name is taken by a file the account may not replace";
    default: return std::string("the finished PDF could not be given its name: ") + std::strerror(error);
  }
}

// The result of the conversion and the page step.
struct Made {
  bool published = false;
  // A reason that a full disk would not explain better.
  bool specific = false;
  std::string reason;
};

// A full disk explains a failure better than a reason that is not
// specific.
void prefer_full_disk(const ConversionJob& job, Made& made) {
  if (made.specific) return;
  std::string full = full_disk_reason(job.output.fd(), job.temp_directory);
  if (full.empty()) return;
  made.reason = std::move(full);
  made.specific = true;
}

// Runs the conversion on the private output file, judges it and publishes
// it when it is whole. The log names the new PDF by the name it was to
// have: an older PDF of that name stays whole.
Made make_output(const ConversionJob& job) {
  Made made;
  if (!job.output || ::dup2(job.output.fd(), job.output_descriptor) < 0) {
    write_log(LOG_ERROR, "failed to create output file: %s", job.output_file.c_str());
    made.reason = "the output file could not be made";
    return made;
  }

  const int status = run_shell_command(job.command.c_str());
  const bool converted = status == 0;
  if (!converted) {
    write_log(LOG_ERROR, "ghostscript reported an error");
    made.reason = document_is_pdf ? "copying the PDF document failed" : "Ghostscript failed";
  } else {
    write_log(LOG_DEBUG, "ghostscript succeeded");
  }
  if (hit_file_size_limit(status)) {
    made.reason = file_size_reason(job);
    made.specific = true;
  }
  if (hit_cpu_limit(status)) {
    made.reason = cpu_time_reason();
    made.specific = true;
  }
  // The job's page options go on a whole conversion; what they leave is
  // judged as a PDF writer's output. A PDF without the pages the job asked
  // for is not the job's PDF.
  // The mode first: the page step's flush then holds it with the content.
  if (::fchmod(job.output.fd(), job.target.output_file_mode) != 0) {
    write_log(LOG_ERROR, "failed to set file mode for PDF file: %s (non fatal)", job.output_file.c_str());
  } else {
    write_log(LOG_DEBUG, "file mode set for user output: %s", job.output_file.c_str());
  }
  OutputCheck check = job.check;
  OutputJudgement judged = judge_output(job.output.fd(), check);
  bool paged = true;
  bool flushed = false;
  if (converted && job.pages.active() && judged.whole) {
    report_page_options();
    paged = apply_page_step(job.pages, job.output.fd());
    // A rewritten PDF has been flushed, and nothing writes it after.
    flushed = paged;
    check = OutputCheck{};
    if (!paged) {
      made.reason = failure_reason();
      made.specific = made.reason.find("no page") != std::string::npos;
    }
    if (paged) judged = judge_output(job.output.fd(), check);
  }
  ::close(job.output_descriptor);

  const bool whole = paged && judged.whole;
  if (converted && whole) {
    const int error = job.output.publish(job.place.name.c_str(), flushed);
    if (error == 0) {
      // Told at once: a limit that ends this process from here on ends a
      // job whose PDF already stands under its name.
      if (job.reason_sink >= 0) {
        const std::string line = std::string(kPublishedLine) + '\n';
        write_all(job.reason_sink, line.data(), line.size());
      }
      write_log(LOG_DEBUG, "output file published: %s", job.output_file.c_str());
      report_published(job.output.fd(), job.output_file);
      report_saved_pdf(judged.pages);
      made.published = true;
      return made;
    }
    made.reason = publish_reason(job, error);
    made.specific = true;
    errno = error;
    write_log(LOG_ERROR, "failed to publish output file: %s: %s", job.output_file.c_str(), made.reason.c_str());
  } else if (paged && !whole) {
    // The log tells what the structure showed of any output, unless a
    // limit or a full disk explains more.
    std::string cause = judged.reason;
    if (made.reason.empty() && document_is_pdf) {
      made.reason = "the PDF document is not whole";
      // What the structure showed, when the copy itself went right.
      if (converted && !judged.reason.empty()) {
        made.reason += ": " + judged.reason;
        made.specific = true;
      }
    } else if (made.reason.empty()) {
      made.reason = "Ghostscript made no whole PDF";
    } else if (made.specific) {
      cause = made.reason;
    }
    const bool specific = made.specific;
    prefer_full_disk(job, made);
    if (made.specific != specific || cause.empty()) cause = made.reason;
    write_log(LOG_ERROR, "the new PDF for %s is not whole: %s", job.output_file.c_str(), cause.c_str());
  }
  job.output.discard();
  write_log(LOG_DEBUG, "incomplete new PDF for %s removed", job.output_file.c_str());
  return made;
}

void send_reason(const ConversionJob& job, const Made& made) {
  // A published PDF was told the moment it stood.
  if (job.reason_sink < 0 || made.published) return;
  Made told = made;
  prefer_full_disk(job, told);
  std::string reason = told.reason.empty() ? std::string("PDF creation failed") : told.reason;
  reason += '\n';
  write_all(job.reason_sink, reason.data(), reason.size());
}

[[noreturn]] void fail_early(const ConversionJob& job, const char* reason) {
  Made made;
  made.reason = reason;
  made.specific = true;
  send_reason(job, made);
  _exit(1);
}

}  // namespace

void run_conversion_child(const ConversionJob& job) noexcept {
  // A group of its own, which the parent ends as a whole if the job is
  // cancelled; SIGTERM ends this process again, and one that came before
  // that ends it here.
  const pid_t backend = ::getppid();
  ::setpgid(0, 0);
  stop_watching_for_cancellation();
  if (job_cancelled()) _exit(1);
  write_log(LOG_DEBUG, "entering child process");
  const UserRecord& account = job.target.account;
  // Ghostscript and the post-processing command run on the job's
  // untrusted document and must never run as root.
  if (::geteuid() == 0 && !drop_privileges(account.uid, account.gid, job.target.groups)) {
    write_log(LOG_ERROR, "failed to drop privileges for user: %s", account.name.c_str());
    fail_early(job, "the identity of the job's account could not be taken");
  }
  // After the change of identity, which clears the parent-death signal.
  end_with_backend(backend);
  ::umask(077);
  limit_file_size(job);
  limit_cpu_time(configured_time_limits().cpu_seconds);
  if (!isolate_commands(job)) {
    write_log(LOG_ERROR, "failed to open /dev/null");
    fail_early(job, "failed to open /dev/null");
  }

  const Made made = make_output(job);
  const int status = made.published ? 0 : 1;
  send_reason(job, made);

  // Post-processing gets the published PDF only: with a failed job the
  // name holds an older file, or nothing.
  if (!made.published) _exit(status);
  if (option_text(Opt::PostProcessing)[0] == '\0') {
    write_log(LOG_DEBUG, "no postprocessing");
    _exit(status);
  }
  if (!job.postprocessing) {
    write_log(LOG_ERROR, "failed to allocate memory for postprocessing (non fatal)");
    _exit(status);
  }
  write_log(LOG_DEBUG, "postprocessing commandline built: %s", job.postprocessing->c_str());
  char result[16];
  std::snprintf(result, sizeof result, "%d", run_shell_command(job.postprocessing->c_str()));
  write_log(LOG_DEBUG, "postprocessing has finished: %s", result);
  _exit(status);
}

}  // namespace vellumix
