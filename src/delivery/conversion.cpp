#include "delivery/conversion.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "backend_interface/exit_status.h"
#include "base/child_exit.h"
#include "base/identity.h"
#include "base/process_group.h"
#include "config/option_table.h"
#include "delivery/conversion_child.h"
#include "delivery/gscall_template.h"
#include "delivery/job_budget.h"
#include "delivery/job_file_names.h"
#include "delivery/job_leftovers.h"
#include "delivery/job_progress.h"
#include "delivery/job_temp_dir.h"
#include "delivery/job_time_limit.h"
#include "delivery/output_file.h"
#include "delivery/page_step.h"
#include "delivery/private_output.h"
#include "delivery/shell_quote.h"
#include "delivery/spool_file_guard.h"
#include "intake/intake.h"
#include "intake/job_number.h"
#include "support/cancellable_stream.h"
#include "support/cancellation.h"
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

// Runs step with the account's identity when the backend runs as root (as
// itself otherwise): what it makes in the account's places is the
// account's, and no link there can lead it where the account may not go.
// False when the identity could not be taken, or not given back.
template <class Step>
bool as_account(const DeliveryTarget& target, Step&& step) {
  if (::geteuid() != 0) {
    step();
    return true;
  }
  EffectiveIdentity identity(target.account.uid, target.account.gid, target.groups);
  const bool active = identity.active();
  if (active) step();
  if (!identity.restore()) {
    write_log(LOG_ERROR, "failed to return from the identity of user: %s", target.account.name.c_str());
    return false;
  }
  if (!active) {
    write_log(LOG_ERROR, "failed to take the identity of user: %s", target.account.name.c_str());
    set_failure_reason("the identity of the job's account could not be taken");
  }
  return active;
}

// What the conversion writes before it is whole: the private output file
// and the job's temporary directory. Both go when the job ends, however
// it ends; a published output has left its private name already.
struct JobFiles {
  PrivateOutput output;
  JobTempDir temp;

  std::uint64_t written() const {
    struct stat st;
    std::uint64_t bytes = temp.bytes();
    if (output && ::fstat(output.fd(), &st) == 0) {
      const auto size = static_cast<std::uint64_t>(st.st_size);
      const auto used = static_cast<std::uint64_t>(st.st_blocks) * 512;
      bytes += size > used ? size : used;
    }
    return bytes;
  }
};

void discard_job_files(const DeliveryTarget& target, JobFiles& files) {
  as_account(target, [&] {
    files.output.discard();
    files.temp.remove();
  });
}

// The directory that "GSTmp" names ("TMPDIR=" and the directory).
std::string temp_base() {
  const char* entry = option_text(Opt::GSTmp);
  return std::strncmp(entry, "TMPDIR=", 7) == 0 ? entry + 7 : entry;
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

// What a conversion leaves of its process group is killed while the child
// is still unreaped (so the group's id cannot have been taken again): a
// converter whose shell the account killed, or one that a command left
// running in the background, ends with the job. A killed process takes a
// moment to end (the longer, the more memory it gives back), and a job
// must not end while a process of its conversion still runs, so the child
// is reaped once none does. The bound only stops a backend whose killed
// processes hang in the kernel, or that has no /proc to tell the ended
// from the unreaped.
int finish_conversion(pid_t child) {
  constexpr int kEndRounds = 2000;  // of 5 ms
  ::kill(-child, SIGKILL);
  for (int round = 0; round < kEndRounds && !only_ended_child_left(child) && group_has_live_members(child); ++round) {
    ::usleep(5 * 1000);
  }
  return wait_for_exit(child);
}

// Ends the conversion of a cancelled job, or of one over its budget. The
// child leads a process group of its own, so SIGTERM reaches the shell,
// Ghostscript and the post-processing command with it, however the backend
// itself was started. What ignores SIGTERM gets SIGKILL after a grace
// time, while the child is still unreaped: its process id, and so the
// group's, cannot have been taken by an unrelated process yet. Nothing of
// the conversion runs or writes once this returns.
void end_conversion(pid_t child) {
  constexpr int kGraceRounds = 40;  // of 50 ms
  if (::kill(-child, SIGTERM) != 0) ::kill(child, SIGTERM);
  for (int round = 0; round < kGraceRounds && group_has_live_members(child); ++round) ::usleep(50 * 1000);
  finish_conversion(child);
}

// Why the parent ended a conversion that had not ended by itself.
enum class Overrun { None, Bytes, WallTime, CpuTime };

// Waits for the child while watching what the job writes (over budget,
// when not 0) and how long it runs: the wait ends with over set when
// either passes its limit.
Wake watch_conversion(pid_t child, LogRelay& relay, const JobFiles& files, std::uint64_t budget,
                      const TimeLimitWatch& clock, bool timed, Overrun& over) {
  constexpr int kRoundMs = 200;
  for (;;) {
    const Wake wake = wait_for_child(child, relay, budget == 0 && !timed ? -1 : kRoundMs);
    if (wake != Wake::TimedOut) return wake;
    if (budget != 0 && files.written() > budget) over = Overrun::Bytes;
    if (over == Overrun::None && timed) {
      const TimeLimitWatch::Passed passed = clock.check();
      if (passed == TimeLimitWatch::Passed::Wall) over = Overrun::WallTime;
      if (passed == TimeLimitWatch::Passed::Cpu) over = Overrun::CpuTime;
    }
    if (over != Overrun::None) return wake;
  }
}

// The line the child wrote on why it made no PDF; "" when none came.
std::string read_reason(const UniqueFd& reader) {
  char text[1024];
  ssize_t n;
  while ((n = ::read(reader.get(), text, sizeof text - 1)) < 0 && errno == EINTR) {
  }
  if (n <= 0) return "";
  text[n] = '\0';
  if (char* end = std::strchr(text, '\n')) *end = '\0';
  return text;
}

// Why a conversion made no PDF, in the user's words. A system error that
// Ghostscript reports names the cause better than its PostScript error;
// for a full disk, the output's file system (while the private file still
// takes its room) or else the temporary directory's, which Ghostscript has
// emptied again when it gives up. The scheduler shows the reason to every
// user, and what Ghostscript says of a PostScript error quotes the
// document: the reason names the kind only, the job's log the error.
std::string failure_text(int status, const std::string& told, const LogRelay& relay, const JobFiles& files) {
  const bool generic = told == "Ghostscript failed" || told == "Ghostscript made no whole PDF";
  const std::string& os_error = relay.os_error();
  if (generic && os_error == std::strerror(ENOSPC)) {
    const std::string full = full_disk_reason(files.output.fd(), "");
    return full.empty() ? "no space left on the device of the temporary directory" : full;
  }
  if (generic && os_error == std::strerror(EDQUOT)) return "disk quota of the account exceeded";
  if (told == "Ghostscript failed" && !relay.postscript_error().empty()) {
    write_log(LOG_ERROR, "ghostscript stopped at a PostScript error: %s", relay.postscript_error().c_str());
    return "Ghostscript failed: PostScript error in the document";
  }
  if (!told.empty()) return told;
  if (status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
    const std::int32_t limit = configured_time_limits().cpu_seconds;
    if (limit != 0) return cpu_limit_reason(limit);
  }
  if (status >= 0 && WIFSIGNALED(status)) return "the conversion was killed by signal " + std::to_string(WTERMSIG(status));
  return "PDF creation failed";
}

// The moment a job's PDF stands under its name, whole: the one place that
// logs a made PDF.
void log_pdf_published(const std::string& output) {
  (void)output;
  write_log(LOG_STATUS, "PDF creation successfully finished");
}

// The job's document: standard input, or the file that the scheduler named.
UniqueFile open_job_input(const JobInvocation& request) {
  return open_cancellable_stream(
      UniqueFd(request.document ? ::open(request.document->c_str(), O_RDONLY | O_CLOEXEC) : STDIN_FILENO));
}

// Ghostscript's output must be a whole PDF. A copy of a PDF document must
// have the spool file's size and be whole as a document, however it came:
// a filter may have died halfway through it, and the user's own file may
// be cut short or damaged.
OutputCheck output_check(const std::string& spool) {
  if (!document_is_pdf) return {};
  struct stat st;
  const off_t size = ::lstat(spool.c_str(), &st) == 0 ? st.st_size : -1;
  return {true, size, true};
}

bool exited_with_success(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

enum class Ending { Finished, NoPdf, Failed, Cancelled };

Ending convert(const DeliveryTarget& target, const JobInvocation& request, char* title) {
  // Anyone may send a job in root's name; root's files are not ours to
  // write, and nothing of the job runs as root.
  if (target.account.uid == 0) {
    write_log(LOG_ERROR, "jobs of root are never converted");
    return Ending::Failed;
  }
  // What killed jobs left goes before this one adds its own.
  const char* spool_directory = option_text(Opt::Spool);
  if (remove_dead_spool_files(spool_directory)) {
    remove_dead_temp_dirs(temp_base().c_str());
    clear_dead_job_mark(spool_directory);
  }
  const bool sweep_output = dead_account_marked(spool_directory, target.account.uid);

  const std::string spool = spool_file_name(option_text(Opt::Spool), ::getpid());
  write_log(LOG_DEBUG, "spoolfile name created: %s", spool.c_str());

  SpoolFileGuard spool_file(spool);
  report_receiving();
  const int intake = intake_document(open_job_input(request), spool.c_str(), title, request.title.c_str(),
                                     job_number_text(request.job_id.c_str()).c_str(), target.account.uid);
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
  // The child puts the private output file on this descriptor; the
  // commands reach it by this name, which no link or rename in the output
  // directory can redirect. Above the standard descriptors and the
  // scheduler's channels 3 and 4.
  const UniqueFd null_file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const UniqueFd output_slot(null_file ? ::fcntl(null_file.get(), F_DUPFD_CLOEXEC, 5) : -1);
  if (!output_slot) {
    write_log(LOG_ERROR, "failed to open /dev/null");
    return Ending::Failed;
  }
  const std::string command = conversion_command(spool, "/dev/fd/" + std::to_string(output_slot.get()));
  write_log(LOG_DEBUG, "ghostscript commandline built: %s", command.c_str());

  // The option table lives as long as the process, as putenv requires.
  char* tmpdir_entry = option_text_mut(Opt::GSTmp);
  if (::putenv(tmpdir_entry) != 0) {
    write_log(LOG_ERROR, "insufficient space in environment to set TMPDIR: %s", tmpdir_entry);
    return Ending::Failed;
  }

  // The files of the conversion are the account's, made in its output
  // directory through the descriptor that the walk reached, and in GSTmp.
  // An older PDF of the output name stays as it is until a whole new one
  // replaces it.
  JobFiles files;
  const bool made_files = as_account(target, [&] {
    if (!target.output_place) return;
    if (sweep_output) remove_dead_private_outputs(target.output_place.get());
    files.output = PrivateOutput::create(target.output_place.get());
    if (files.output) files.temp = JobTempDir::create(temp_base());
  });
  if (made_files && sweep_output) clear_dead_account_mark(spool_directory, target.account.uid);
  if (!made_files || !files.output || !files.temp) {
    if (made_files && !files.output) {
      write_log(LOG_ERROR, "failed to create output file: %s", output.c_str());
      set_failure_reason("the output file could not be made in the output directory");
    } else if (made_files) {
      write_log(LOG_ERROR, "failed to create temporary directory in: %s", temp_base().c_str());
      set_failure_reason("no temporary directory could be made for the job");
    }
    discard_job_files(target, files);
    spool_file.remove_after_job();
    return Ending::Failed;
  }
  write_log(LOG_DEBUG, "private output file created: %s%s", files.output.unnamed_kind() ? "(unnamed) " : "",
            files.output.name().c_str());
  if (::setenv("TMPDIR", files.temp.path().c_str(), 1) != 0) {
    write_log(LOG_ERROR, "insufficient space in environment to set TMPDIR: %s", files.temp.path().c_str());
    discard_job_files(target, files);
    spool_file.remove_after_job();
    return Ending::Failed;
  }
  const char* tmpdir = std::getenv("TMPDIR");
  write_log(LOG_DEBUG, "TMPDIR set for GhostScript: %s", tmpdir ? tmpdir : "");

  int reason_fds[2];
  if (::pipe2(reason_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    write_log(LOG_ERROR, "failed to create a pipe for the conversion");
    discard_job_files(target, files);
    spool_file.remove_after_job();
    return Ending::Failed;
  }
  const UniqueFd reason_reader(reason_fds[0]);
  UniqueFd reason_writer(reason_fds[1]);

  const std::uint64_t budget = option_bytes(Opt::MaxJobBytes);
  struct rlimit inherited;
  const std::uint64_t inherited_limit =
      ::getrlimit(RLIMIT_FSIZE, &inherited) == 0 && inherited.rlim_cur != RLIM_INFINITY ? inherited.rlim_cur : 0;
  const bool budget_limits = budget != 0 && (inherited_limit == 0 || budget <= inherited_limit);

  LogRelay relay;
  const OutputPlace place = output_place(output);
  const PageStep pages = prepare_page_step(request.options.c_str(), request.job_id.c_str(), request.user.c_str(), title);
  const ConversionJob job{target,
                          command,
                          output,
                          place,
                          files.output,
                          output_slot.get(),
                          relay.write_end(),
                          reason_writer.get(),
                          files.temp.path(),
                          budget_limits ? budget : 0,
                          budget_limits,
                          budget,
                          output_check(spool),
                          postprocessing_command(output, target, request.user.c_str()),
                          pages};
  if (job_cancelled()) {
    discard_job_files(target, files);
    spool_file.remove_after_job();
    return Ending::Cancelled;
  }
  // What the conversion leaves running comes to this process when its
  // parent ends, so that the end of the conversion can be told from this
  // process's own children, without a look at every process.
  adopt_orphans();
  const pid_t child = ::fork();
  if (child == 0) run_conversion_child(job);
  relay.close_write_end();
  reason_writer.reset();

  write_log(LOG_DEBUG, "waiting for child to exit");
  int status = -1;
  Overrun over = Overrun::None;
  if (child > 0) {
    // The child makes its group itself; set here too, the group exists
    // before the parent could signal it, whichever side runs first.
    ::setpgid(child, child);
    const JobTimeLimits limits = configured_time_limits();
    const TimeLimitWatch clock(limits, child);
    const Wake wake = watch_conversion(child, relay, files, budget, clock, limits.any(), over);
    if (wake == Wake::Cancelled || over != Overrun::None) {
      end_conversion(child);
      relay.pump(1024 * 1024);
      relay.finish();
      // The spool file goes last: while it stands, a backend killed on the
      // way leaves the next job its marks.
      discard_job_files(target, files);
      spool_file.remove_after_job();
      if (over == Overrun::None) return Ending::Cancelled;
      if (over == Overrun::Bytes) {
        write_log(LOG_ERROR, "job output limit reached: %s", byte_size_text(budget).c_str());
        write_log(LOG_STATUS, "PDF creation failed");
        set_failure_reason(budget_reason(budget).c_str());
        return Ending::NoPdf;
      }
      const std::string reason =
          over == Overrun::WallTime ? wall_limit_reason(limits.wall_seconds) : cpu_limit_reason(limits.cpu_seconds);
      // Past the PDF's publication only the post-processing command was
      // still running: the job made its PDF.
      if (read_reason(reason_reader) == kPublishedLine) {
        write_log(LOG_ERROR, "postprocessing ended: %s", reason.c_str());
        log_pdf_published(output);
        return Ending::Finished;
      }
      write_log(LOG_ERROR, "job time limit reached: %s", reason.c_str());
      write_log(LOG_STATUS, "PDF creation failed");
      set_failure_reason(reason.c_str());
      return Ending::NoPdf;
    }
    // What the commands wrote is still in the pipe when the rest of the
    // group is gone.
    status = finish_conversion(child);
    relay.pump(1024 * 1024);
  }
  relay.finish();
  const std::string told = read_reason(reason_reader);
  // The child judged the output on the file it made and published it; the
  // parent never looks it up by name. A child killed in its post-processing
  // has made its PDF all the same.
  const bool made = exited_with_success(status) || told == kPublishedLine;
  const std::string reason = made ? "" : failure_text(status, told, relay, files);
  discard_job_files(target, files);
  spool_file.remove_after_job();
  if (!made) {
    write_log(LOG_STATUS, "PDF creation failed");
    set_failure_reason(reason.c_str());
    return Ending::NoPdf;
  }
  log_pdf_published(output);
  return Ending::Finished;
}

}  // namespace

int run_conversion(DeliveryTarget& target, const JobInvocation& request, char* title) {
  const Ending ending = convert(target, request, title);
  switch (ending) {
    case Ending::Finished:
    case Ending::NoPdf: break;
    case Ending::Failed: return kCancelJobStatus;
    case Ending::Cancelled:
      report_cancellation(request.job_id.c_str());
      return kCancelJobStatus;
  }
  target = DeliveryTarget{};
  write_log(LOG_DEBUG, "all memory has been freed");
  return ending == Ending::Finished ? 0 : 5;
}

}  // namespace vellumix
