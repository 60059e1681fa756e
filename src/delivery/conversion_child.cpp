#include "delivery/conversion_child.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "config/option_table.h"
#include "support/cancellation.h"
#include "support/identity.h"
#include "support/job_log.h"
#include "support/shell_runner.h"
#include "support/unique_fd.h"

namespace vellumix {

void run_conversion_child(const ConversionJob& job) noexcept {
  // A group of its own, which the parent ends as a whole if the job is
  // cancelled; SIGTERM ends this process again, and one that came before
  // that ends it here.
  ::setpgid(0, 0);
  stop_watching_for_cancellation();
  if (job_cancelled()) _exit(0);
  write_log(LOG_DEBUG, "entering child process");
  const UserRecord& account = job.target.account;
  // Ghostscript and the post-processing command run on the job's
  // untrusted document and must never run as root.
  if (::geteuid() == 0 && !drop_privileges(account.uid, account.gid, job.target.groups)) {
    write_log(LOG_ERROR, "failed to drop privileges for user: %s", account.name.c_str());
    _exit(0);
  }
  ::umask(077);

  if (run_shell_command(job.command.c_str()) != 0) {
    write_log(LOG_ERROR, "ghostscript reported an error");
  } else {
    write_log(LOG_DEBUG, "ghostscript succeeded");
  }

  if (job.pages.active()) {
    UniqueFd pdf(::open(job.output_file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    // A PDF without the pages the job asked for is no result: emptied, it
    // reads as a failed job.
    if (!pdf || !apply_page_step(job.pages, pdf.get())) {
      if (pdf && ::ftruncate(pdf.get(), 0) != 0) ::unlink(job.output_file.c_str());
    }
  }

  if (::chmod(job.output_file.c_str(), job.target.output_file_mode) != 0) {
    write_log(LOG_ERROR, "failed to set file mode for PDF file: %s (non fatal)", job.output_file.c_str());
  } else {
    write_log(LOG_DEBUG, "file mode set for user output: %s", job.output_file.c_str());
  }

  if (option_text(Opt::PostProcessing)[0] == '\0') {
    write_log(LOG_DEBUG, "no postprocessing");
    _exit(0);
  }
  if (!job.postprocessing) {
    write_log(LOG_ERROR, "failed to allocate memory for postprocessing (non fatal)");
    _exit(0);
  }
  write_log(LOG_DEBUG, "postprocessing commandline built: %s", job.postprocessing->c_str());
  char result[16];
  std::snprintf(result, sizeof result, "%d", run_shell_command(job.postprocessing->c_str()));
  write_log(LOG_DEBUG, "postprocessing has finished: %s", result);
  _exit(0);
}

}  // namespace vellumix
