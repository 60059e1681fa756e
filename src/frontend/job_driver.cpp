#include "frontend/job_driver.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <new>
#include <optional>

#include "backend_interface/exit_status.h"
#include "backend_interface/job_invocation.h"
#include "base/unique_fd.h"
#include "config/config_sources.h"
#include "config/configured_log.h"
#include "config/option_table.h"
#include "config/paths.h"
#include "delivery/conversion.h"
#include "delivery/delivery_target.h"
#include "frontend/job_directories.h"
#include "support/cancellation.h"
#include "support/job_failure.h"
#include "support/job_log.h"
#include "support/scheduler_status.h"

namespace vellumix {
namespace {

// The group the job runs in, taken before any of its files exist.
std::optional<gid_t> take_job_group() {
  const group* entry = ::getgrnam(option_text(Opt::Grp));
  if (entry == nullptr) return std::nullopt;
  const gid_t gid = entry->gr_gid;
  (void)!::setgid(gid);  // a process that may not change its group keeps it
  return gid;
}

int run_steps(char** argv, JobInvocation& request) {
  load_configuration(argv, request.options.c_str());
  ::umask(077);
  const std::optional<gid_t> job_group = take_job_group();

  if (option_text(Opt::Log)[0] != '\0') {
    if (!prepare_log_directory()) return kCancelJobStatus;
    open_job_log();
  }
  // Nothing else in the log names the job: this line ties the lines below
  // it, up to the next job's, to the job and the user the scheduler named.
  write_log(LOG_STATUS, "job %s of %s", request.job_id.c_str(), request.user.c_str());
  if ((option_int(Opt::LogType) & LOG_DEBUG) != 0) dump_configuration();

  ::umask(022);
  if (!prepare_spool_directory(job_group)) return kCancelJobStatus;
  write_log(LOG_ERROR, "group id %i, user id %i", static_cast<int>(::getgid()), static_cast<int>(::getuid()));
  clear_failure_reason();  // an error line by design, not a failure
  ::umask(077);
  write_log(LOG_DEBUG, "initialization finished: %s", kVersion);

  DeliveryTarget target;
  const DeliveryOutcome outcome = prepare_delivery_target(request.user.data(), target);
  // A cancellation until here is seen now, before any copy of the document
  // exists; one that interrupted the account lookup explains its outcome.
  if (job_cancelled()) {
    report_cancellation(request.job_id.c_str());
    return kCancelJobStatus;
  }
  switch (outcome) {
    case DeliveryOutcome::Ready: break;
    case DeliveryOutcome::Refused:
    case DeliveryOutcome::Failed: return kCancelJobStatus;
  }
  char title[kTextBufferSize] = {};
  return run_conversion(target, request, title);
}

}  // namespace

int run_job(int argc, char** argv) {
  watch_for_cancellation();
  keep_scheduler_channel();
  // A file-size limit that the scheduler's environment set fails a write
  // with EFBIG, which the job reports, instead of killing the backend
  // halfway.
  std::signal(SIGXFSZ, SIG_IGN);
  int status;
  try {
    JobInvocation request = read_invocation(argc, argv);
    status = run_steps(argv, request);
    // A job without its PDF tells the scheduler why; a cancelled one it
    // already knows about.
    if (status != 0 && !job_cancelled()) report_failure_to_scheduler();
  } catch (const std::bad_alloc&) {
    static constexpr char kOutOfMemory[] = "VELLUMIX: failed to allocate memory\n";
    write_all(STDERR_FILENO, kOutOfMemory, sizeof kOutOfMemory - 1);
    status = kCancelJobStatus;
  }
  close_job_log();
  return status;
}

}  // namespace vellumix
