#include "delivery/conversion_child.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "config/option_table.h"
#include "delivery/published_report.h"
#include "support/cancellation.h"
#include "support/identity.h"
#include "support/job_log.h"
#include "support/shell_runner.h"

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
    if (fd != log_fd) ::close(fd);
  }
  if (::close_range(3, UINT_MAX, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  errno = 0;  // descriptors that were not open are no error of the job
  return true;
}

// Creates the output file, runs the conversion on it and judges it; true
// for a whole output from a command that succeeded.
bool make_output(const ConversionJob& job) {
  const OutputPlace& place = job.place;
  const UniqueFd& directory = job.target.output_place;
  const UniqueFd output = directory ? create_output_file(directory.get(), place.name.c_str()) : UniqueFd();
  if (!output || ::dup2(output.get(), job.output_descriptor) < 0) {
    write_log(LOG_ERROR, "failed to create output file: %s", job.output_file.c_str());
    return false;
  }

  const bool converted = run_shell_command(job.command.c_str()) == 0;
  if (!converted) {
    write_log(LOG_ERROR, "ghostscript reported an error");
  } else {
    write_log(LOG_DEBUG, "ghostscript succeeded");
  }
  // The job's page options go on a whole conversion; what they leave is
  // judged as a PDF writer's output. A PDF without the pages the job asked
  // for is not the job's PDF.
  OutputCheck check = job.check;
  bool paged = true;
  if (converted && job.pages.active() && output_is_whole(output.get(), check)) {
    paged = apply_page_step(job.pages, output.get());
    check = OutputCheck{};
  }
  ::close(job.output_descriptor);

  if (::fchmod(output.get(), job.target.output_file_mode) != 0) {
    write_log(LOG_ERROR, "failed to set file mode for PDF file: %s (non fatal)", job.output_file.c_str());
  } else {
    write_log(LOG_DEBUG, "file mode set for user output: %s", job.output_file.c_str());
  }

  if (paged && output_is_whole(output.get(), check)) {
    if (converted) report_published(output.get(), job.output_file);
    return converted;
  }
  if (paged) write_log(LOG_ERROR, "output is not a whole PDF file: %s", job.output_file.c_str());
  if (remove_output_if_same(directory.get(), place.name.c_str(), output.get())) {
    write_log(LOG_DEBUG, "incomplete output file removed: %s", job.output_file.c_str());
  } else {
    write_log(LOG_ERROR, "failed to remove incomplete output file: %s", job.output_file.c_str());
  }
  return false;
}

}  // namespace

void run_conversion_child(const ConversionJob& job) noexcept {
  // A group of its own, which the parent ends as a whole if the job is
  // cancelled; SIGTERM ends this process again, and one that came before
  // that ends it here.
  ::setpgid(0, 0);
  stop_watching_for_cancellation();
  if (job_cancelled()) _exit(1);
  write_log(LOG_DEBUG, "entering child process");
  const UserRecord& account = job.target.account;
  // Ghostscript and the post-processing command run on the job's
  // untrusted document and must never run as root.
  if (::geteuid() == 0 && !drop_privileges(account.uid, account.gid, job.target.groups)) {
    write_log(LOG_ERROR, "failed to drop privileges for user: %s", account.name.c_str());
    _exit(1);
  }
  ::umask(077);
  if (!isolate_commands(job)) {
    write_log(LOG_ERROR, "failed to open /dev/null");
    _exit(1);
  }

  const int status = make_output(job) ? 0 : 1;

  // Post-processing comes after the judgement, whatever it was, and does
  // not change it.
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
