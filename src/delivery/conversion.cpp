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
#include "delivery/page_step.h"
#include "delivery/shell_quote.h"
#include "delivery/spool_file_guard.h"
#include "intake/intake.h"
#include "support/cancellable_stream.h"
#include "support/cancellation.h"
#include "support/identity.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

std::string conversion_command(const std::string& spool, const std::string& output) {
  if (document_is_pdf) return "cp " + shell_quote(spool) + " " + shell_quote(output);
  return fill_gscall_template(option_text(Opt::GSCall), option_text(Opt::GhostScript), option_text(Opt::PDFVer),
                              output.c_str(), spool.c_str());
}

// Removes an older file of the output name. As root this happens with the
// account's identity, so that a link in the account's own directory cannot
// make root remove a file elsewhere. Whether a file was removed does not
// matter; false means root's identity could not be taken back.
bool remove_older_output(const std::string& output, const DeliveryTarget& target) {
  if (::geteuid() != 0) {
    ::unlink(output.c_str());
    return true;
  }
  EffectiveIdentity as_account(target.account.uid, target.account.gid, target.groups);
  if (as_account.active()) ::unlink(output.c_str());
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

void reap(pid_t child) {
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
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
  reap(child);
}

// The job's document: standard input, or the file that the scheduler named.
UniqueFile open_job_input(int argc, char** argv) {
  return open_cancellable_stream(UniqueFd(argc == 6 ? STDIN_FILENO : ::open(argv[6], O_RDONLY | O_CLOEXEC)));
}

bool output_has_content(const std::string& output) {
  struct stat st;
  return ::stat(output.c_str(), &st) == 0 && st.st_size != 0;
}

enum class Ending { Finished, Failed, Cancelled };

Ending convert(const DeliveryTarget& target, int argc, char** argv, char* title) {
  const std::string spool = spool_file_name(option_text(Opt::Spool), ::getpid());
  write_log(LOG_DEBUG, "spoolfile name created: %s", spool.c_str());

  SpoolFileGuard spool_file(spool);
  const int intake = intake_document(open_job_input(argc, argv), spool.c_str(), title, argv[3],
                                     read_decimal(argv[1]), target.account.uid);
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
  if (argc == 6) {
    write_log(LOG_DEBUG, "input data read from stdin");
  } else {
    write_log(LOG_DEBUG, "input data read from file: %s", argv[6]);
  }

  const std::string output = output_file_name(target.output_directory, title, option_text(Opt::OutExtension));
  write_log(LOG_DEBUG, "output filename created: %s", output.c_str());
  const std::string command = conversion_command(spool, output);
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

  const PageStep pages = prepare_page_step(argv[5], argv[1], argv[2], title);
  const ConversionJob job{target, command, output, pages, postprocessing_command(output, target, argv[2])};
  if (job_cancelled()) {
    spool_file.remove_after_job();
    return Ending::Cancelled;
  }
  const pid_t child = ::fork();
  if (child == 0) run_conversion_child(job);

  write_log(LOG_DEBUG, "waiting for child to exit");
  if (child > 0) {
    // The child makes its group itself; set here too, the group exists
    // before the parent could signal it, whichever side runs first.
    ::setpgid(child, child);
    if (wait_for_child(child) == Wake::Cancelled) {
      end_conversion(child);
      spool_file.remove_after_job();
      return Ending::Cancelled;
    }
    reap(child);
  }
  spool_file.remove_after_job();
  write_log(LOG_STATUS, output_has_content(output) ? "PDF creation successfully finished" : "PDF creation failed");
  return Ending::Finished;
}

}  // namespace

int run_conversion(DeliveryTarget& target, int argc, char** argv, char* title) {
  switch (convert(target, argc, argv, title)) {
    case Ending::Finished: break;
    case Ending::Failed: return 5;
    case Ending::Cancelled:
      report_cancellation(argv[1]);
      return 5;
  }
  target = DeliveryTarget{};
  write_log(LOG_DEBUG, "all memory has been freed");
  return 0;
}

}  // namespace vellumix
