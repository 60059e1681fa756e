#include "delivery/conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "config/number_text.h"
#include "config/option_table.h"
#include "delivery/conversion_child.h"
#include "delivery/gscall_template.h"
#include "delivery/job_file_names.h"
#include "delivery/job_progress.h"
#include "delivery/page_step.h"
#include "delivery/output_file.h"
#include "delivery/shell_quote.h"
#include "delivery/spool_file_guard.h"
#include "intake/intake.h"
#include "support/cancellable_stream.h"
#include "support/cancellation.h"
#include "support/child_exit.h"
#include "support/identity.h"
#include "support/job_failure.h"
#include "support/job_log.h"
#include "support/log_relay.h"

namespace vellumix {
namespace {

std::string conversion_command(const std::string& spool, const std::string& output) {
  if (document_is_pdf) return "cp " + shell_quote(spool) + " " + shell_quote(output);
  return fill_gscall_template(option_text(Opt::GSCall), option_text(Opt::GhostScript), option_text(Opt::PDFVer),
                              output.c_str(), spool.c_str());
}

// Removes an older file of the output name. As root this happens with the
// account's identity, so that a link in the account's own directory cannot
// make root remove a file elsewhere; a link at the output name is removed
// itself, and the directory is the one the walk reached. Whether a
// file was removed does not matter; false means root's identity could not
// be taken back.
bool remove_older_output(const std::string& output, const DeliveryTarget& target) {
  // No job of the root account is converted (anyone may send one): nothing
  // of root's goes for it.
  if (target.account.uid == 0) return true;
  const OutputPlace place = output_place(output);
  const auto remove = [&place, &target] {
    if (target.output_place) remove_output_entry(target.output_place.get(), place.name.c_str());
  };
  if (::geteuid() != 0) {
    remove();
    return true;
  }
  EffectiveIdentity as_account(target.account.uid, target.account.gid, target.groups);
  if (as_account.active()) remove();
  if (!as_account.restore()) {
    write_log(LOG_ERROR, "failed to return from the identity of user: %s", target.account.name.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> postprocessing_command(const std::string& output, const DeliveryTarget& target,
                                                  const char* job_user) {
  const char* command = option_text(Opt::PostProcessing);
  if (command[0] == '\0') return std::nullopt;
  try {
    return std::string(command) + " " + shell_quote(output) + " " + shell_quote(target.account.name) + " " +
           shell_quote(job_user);
  } catch (const std::bad_alloc&) {
    // Not fatal: the child reports it and skips the command.
    return std::nullopt;
  }
}

// What a conversion that ended leaves of its process group is killed while
// the child is still unreaped (so the group's id cannot have been taken
// again): a converter whose shell the account killed, or one that a
// command left running in the background, ends with the job.
int finish_conversion(pid_t child) {
  ::kill(-child, SIGKILL);
  return wait_for_exit(child);
}

// Ends the conversion of a cancelled job. The child leads a process group
// of its own, so SIGTERM reaches the shell, Ghostscript and the
// post-processing command with it, however the backend itself was started.
// Whatever of the group outlives the child is killed while the child is
// still unreaped: its process id, and so the group's, cannot have been
// taken by an unrelated process yet.
void end_conversion(pid_t child) {
  if (::kill(-child, SIGTERM) != 0) ::kill(child, SIGTERM);
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  ::kill(-child, SIGKILL);
  wait_for_exit(child);
}

// The job's document: standard input, or the file that the scheduler named.
UniqueFile open_job_input(const JobRequest& request) {
  return open_cancellable_stream(
      UniqueFd(request.document ? ::open(request.document->c_str(), O_RDONLY | O_CLOEXEC) : STDIN_FILENO));
}

// Ghostscript's output must be a whole PDF. A copy must have the spool
// file's size; one of a PDF that came on standard input, made by a filter
// that may have died halfway, must be whole as well. A PDF file that the
// scheduler named is the user's own document and is taken as it is.
OutputCheck output_check(const JobRequest& request, const std::string& spool) {
  if (!document_is_pdf) return {};
  struct stat st;
  const off_t size = ::lstat(spool.c_str(), &st) == 0 ? st.st_size : -1;
  return {!request.document, size};
}

bool exited_with_success(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

enum class Ending { Finished, NoPdf, Failed, Cancelled };

Ending convert(const DeliveryTarget& target, const JobRequest& request, char* title) {
  const std::string spool = spool_file_name(option_text(Opt::Spool), ::getpid());
  write_log(LOG_DEBUG, "spoolfile name created: %s", spool.c_str());

  SpoolFileGuard spool_file(spool);
  report_receiving();
  const int intake = intake_document(open_job_input(request), spool.c_str(), title, request.title.c_str(),
                                     read_decimal(request.job_id.c_str()), target.account.uid);
  if (intake != 0) {
    spool_file.keep();
    return Ending::Failed;
  }
  // A cancellation ends the document early, as a read error does; the
  // copy of what had come goes.
  if (job_cancelled()) {
    spool_file.remove_after_job();
    return Ending::Cancelled;
  }
  spool_file.made();
  if (!request.document) {
    write_log(LOG_DEBUG, "input data read from stdin");
  } else {
    write_log(LOG_DEBUG, "input data read from file: %s", request.document->c_str());
  }
  report_converting();

  const std::string output = output_file_name(target.output_directory, title, option_text(Opt::OutExtension));
  write_log(LOG_DEBUG, "output filename created: %s", output.c_str());
  // The child creates the output file itself and puts it on this
  // descriptor; the commands reach it by this name, which no link or
  // rename in the output directory can redirect. Above the standard
  // descriptors and the scheduler's channels 3 and 4.
  const UniqueFd null_file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const UniqueFd output_slot(null_file ? ::fcntl(null_file.get(), F_DUPFD_CLOEXEC, 5) : -1);
  if (!output_slot) {
    write_log(LOG_ERROR, "failed to open /dev/null");
    return Ending::Failed;
  }
  const std::string command = conversion_command(spool, "/dev/fd/" + std::to_string(output_slot.get()));
  write_log(LOG_DEBUG, "ghostscript commandline built: %s", command.c_str());

  if (!remove_older_output(output, target)) return Ending::Failed;
  write_log(LOG_DEBUG, "output file unlinked: %s", output.c_str());

  // The option table lives as long as the process, as putenv requires.
  char* tmpdir_entry = option_text_mut(Opt::GSTmp);
  if (::putenv(tmpdir_entry) != 0) {
    write_log(LOG_ERROR, "insufficient space in environment to set TMPDIR: %s", tmpdir_entry);
    return Ending::Failed;
  }
  const char* tmpdir = std::getenv("TMPDIR");
  write_log(LOG_DEBUG, "TMPDIR set for GhostScript: %s", tmpdir ? tmpdir : "");

  LogRelay relay;
  const OutputPlace place = output_place(output);
  const PageStep pages = prepare_page_step(request.options.c_str(), request.job_id.c_str(), request.user.c_str(), title);
  const ConversionJob job{target,
                          command,
                          output,
                          place,
                          output_slot.get(),
                          relay.write_end(),
                          output_check(request, spool),
                          postprocessing_command(output, target, request.user.c_str()),
                          pages};
  if (job_cancelled()) {
    spool_file.remove_after_job();
    return Ending::Cancelled;
  }
  const pid_t child = ::fork();
  if (child == 0) run_conversion_child(job);
  relay.close_write_end();

  write_log(LOG_DEBUG, "waiting for child to exit");
  int status = -1;
  if (child > 0) {
    // The child makes its group itself; set here too, the group exists
    // before the parent could signal it, whichever side runs first.
    ::setpgid(child, child);
    if (wait_for_child(child, relay) == Wake::Cancelled) {
      end_conversion(child);
      spool_file.remove_after_job();
      return Ending::Cancelled;
    }
    // What the commands wrote is still in the pipe when the rest of the
    // group is gone.
    status = finish_conversion(child);
    relay.pump(1024 * 1024);
  }
  relay.finish();
  spool_file.remove_after_job();
  // The child judged the output on the file it made; the parent never
  // looks it up by name.
  if (!exited_with_success(status)) {
    write_log(LOG_STATUS, "PDF creation failed");
    set_failure_reason("PDF creation failed");
    return Ending::NoPdf;
  }
  write_log(LOG_STATUS, "PDF creation successfully finished");
  return Ending::Finished;
}

}  // namespace

int run_conversion(DeliveryTarget& target, const JobRequest& request, char* title) {
  const Ending ending = convert(target, request, title);
  switch (ending) {
    case Ending::Finished:
    case Ending::NoPdf: break;
    case Ending::Failed: return 5;
    case Ending::Cancelled:
      report_cancellation(request.job_id.c_str());
      return 5;
  }
  target = DeliveryTarget{};
  write_log(LOG_DEBUG, "all memory has been freed");
  return ending == Ending::Finished ? 0 : 5;
}

}  // namespace vellumix
