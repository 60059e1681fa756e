#include "printer_app/server/pappl_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/atomic_file.h"
#include "base/file_text.h"
#include "base/unique_fd.h"
#include "printer_app/server/aborted_job_records.h"
#include "printer_app/server/job_ledger_hooks.h"
#include "printer_app/server/saved_history.h"
#include "printer_app/server/state_file.h"

namespace vellumix::printer_app {
namespace {

constexpr char kSavingSuffix[] = ".saving-";
constexpr char kLoadingSuffix[] = ".loading";

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whole file or nothing: false when it cannot be read.
bool read_state(const std::string& path, std::string& text, int& error) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    error = errno;
    return false;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = EINVAL;
    return false;
  }
  error = read_to_end(fd.get(), text);
  return error == 0;
}

// Saves cut short by a kill leave their temporary files: gone before load.
void remove_stale_saves(pappl_system_t* system, const std::string& path) {
  const std::string dir = directory_of(path);
  const std::string prefix = base_name(path) + kSavingSuffix;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return;
  while (dirent* entry = ::readdir(d.get())) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    const std::string stale = dir + "/" + entry->d_name;
    if (::unlink(stale.c_str()) == 0)
      papplLog(system, PAPPL_LOGLEVEL_INFO, "Removed %s, left by a state save that was cut short.", stale.c_str());
  }
}

struct SpoolKeep {
  std::set<std::string> prefixes;  // "pNNNNNjNNNNNNNNN-" of every job PAPPL will print
  // While the server runs, a printer that preserves completed jobs keeps
  // their documents too, for a reprint.
  bool preserved_too = false;
};

void keep_job(pappl_job_t* job, void* data) {
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "p%05dj%09d-", papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job));
  static_cast<SpoolKeep*>(data)->prefixes.insert(prefix);
}

void keep_printer_jobs(pappl_printer_t* printer, void* data) {
  if (static_cast<SpoolKeep*>(data)->preserved_too && papplPrinterGetMaxPreservedJobs(printer) > 0)
    papplPrinterIterateAllJobs(printer, keep_job, data, 1, 0);
  else
    papplPrinterIterateActiveJobs(printer, keep_job, data, 1, 0);
}

// PAPPL's names for a job's files: p, five digits, j, nine digits, "-".
bool is_job_file_name(const char* name, std::string& prefix) {
  if (name[0] != 'p') return false;
  for (int i = 1; i <= 5; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  if (name[6] != 'j') return false;
  for (int i = 7; i <= 15; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  if (name[16] != '-') return false;
  prefix.assign(name, 17);
  return true;
}

void collect_printer(pappl_printer_t* printer, void* data) {
  static_cast<std::vector<pappl_printer_t*>*>(data)->push_back(printer);
}

void count_live_printer(pappl_printer_t* printer, void* data) {
  if (!papplPrinterIsDeleted(printer)) ++*static_cast<std::size_t*>(data);
}

std::size_t live_printers(pappl_system_t* system) {
  std::size_t count = 0;
  papplSystemIteratePrinters(system, count_live_printer, &count);
  return count;
}

struct JobSets {
  std::set<pappl_job_t*> queued;
  std::vector<pappl_job_t*> unqueued;
};

void collect_queued(pappl_job_t* job, void* data) { static_cast<JobSets*>(data)->queued.insert(job); }

void collect_unqueued(pappl_job_t* job, void* data) {
  auto* sets = static_cast<JobSets*>(data);
  if (papplJobGetState(job) < IPP_JSTATE_STOPPED && sets->queued.count(job) == 0) sets->unqueued.push_back(job);
}

// PAPPL 1.3.1's save removes a finished job's attributes file while it
// writes the new state, before that state replaces the old one: a kill in
// between leaves the old state's waiting job without the file. Its loader
// keeps such a job among the printer's jobs, still waiting, but queues it
// nowhere, so it would wait for ever; it is cancelled instead.
void end_unqueued_jobs(pappl_system_t* system) {
  std::vector<pappl_printer_t*> printers;
  papplSystemIteratePrinters(system, collect_printer, &printers);
  for (pappl_printer_t* printer : printers) {
    JobSets sets;
    // Collected first: cancelling takes the printer's lock that iterating holds.
    papplPrinterIterateActiveJobs(printer, collect_queued, &sets, 1, 0);
    papplPrinterIterateAllJobs(printer, collect_unqueued, &sets, 1, 0);
    std::vector<AbortedJob> ended;
    for (pappl_job_t* job : sets.unqueued) {
      papplLogJob(job, PAPPL_LOGLEVEL_WARN,
                  "Saved as waiting, but its attributes file is gone (the application stopped during a save); "
                  "cancelled, since nothing can print it.");
      const char* user = papplJobGetUsername(job);
      const char* name = papplJobGetName(job);
      ended.push_back({papplPrinterGetName(printer), papplJobGetID(job), user != nullptr ? user : "",
                       name != nullptr ? name : "", papplJobGetTimeCreated(job)});
      papplJobCancel(job);
    }
    // Its owner's "Your jobs" says what became of it, as for any job a kill
    // ended before its delivery: the history drops the job itself later.
    for (const std::string& error : record_aborted_jobs(ended, job_records(), std::time(nullptr)))
      papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
  }
}

}  // namespace

void load_checked_state(pappl_system_t* system, const std::string& path) {
  remove_stale_saves(system, path);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return;
  std::string text;
  int error = 0;
  const bool read = read_state(path, text, error);
  if (!read || text.empty()) {
    const std::string aside = set_aside_name(path, static_cast<long>(std::time(nullptr)));
    const std::string why = read ? "it is empty" : std::string("it cannot be read: ") + std::strerror(error);
    if (::rename(path.c_str(), aside.c_str()) == 0)
      papplLog(system, PAPPL_LOGLEVEL_ERROR, "State file %s not loaded, %s; set aside as %s.", path.c_str(),
               why.c_str(), aside.c_str());
    else
      papplLog(system, PAPPL_LOGLEVEL_ERROR, "State file %s not loaded, %s; cannot set it aside: %s.", path.c_str(),
               why.c_str(), std::strerror(errno));
    return;
  }
  bool recovered = false;
  const std::string recovered_text = recover_with_ledger(system, text, std::time(nullptr), recovered);
  CleanedState cleaned = clean_state(recovered_text);
  for (const std::string& note : cleaned.notes) papplLog(system, PAPPL_LOGLEVEL_WARN, "%s", note.c_str());
  TrimmedHistory trimmed = trim_saved_history(cleaned.text);
  for (const std::string& note : trimmed.notes) papplLog(system, PAPPL_LOGLEVEL_INFO, "%s", note.c_str());
  if (trimmed.changed) {
    cleaned.text = std::move(trimmed.text);
    cleaned.changed = true;
  }
  if (!cleaned.changed && !recovered) {
    papplSystemLoadState(system, path.c_str());
    end_unqueued_jobs(system);
    return;
  }
  const std::string loading = path + kLoadingSuffix;
  if (const int write_error = replace_file(loading, cleaned.text); write_error != 0) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Cannot write %s: %s; loading the state as it is.", loading.c_str(),
             std::strerror(write_error));
    ::unlink(loading.c_str());
    papplSystemLoadState(system, path.c_str());
  } else {
    papplSystemLoadState(system, loading.c_str());
    ::unlink(loading.c_str());
  }
  end_unqueued_jobs(system);
}

bool save_state_atomically(pappl_system_t* system, void* data) {
  static std::atomic<unsigned long> saves{0};
  const std::string path = static_cast<const char*>(data);
  const std::string dir_path = directory_of(path);
  const std::string private_name =
      base_name(path) + kSavingSuffix + std::to_string(::getpid()) + "-" + std::to_string(++saves);
  std::string why;
  // Every job the ledger holds by now is in the state about to be written.
  const std::size_t ledger_before = ledger_mark();
  const UniqueFd dir(::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::unlinkat(dir.get(), private_name.c_str(), 0);
  // Named: PAPPL writes the state by its path.
  AtomicFile file = dir ? AtomicFile::create(dir.get(), private_name, AtomicFile::Form::named) : AtomicFile();
  if (!file) why = std::strerror(errno);
  if (why.empty() && !papplSystemSaveState(system, (dir_path + "/" + file.name()).c_str())) why = std::strerror(errno);
  // PAPPL 1.3.1 reports success whatever its writes did: a full disk
  // leaves the first part of the state, so it is read back to be sure.
  std::string text;
  if (why.empty()) {
    if (const int error = read_to_end(file.fd(), text); error != 0) why = std::strerror(error);
  }
  if (why.empty() && !is_whole_state(text, live_printers(system)))
    why = "it was written cut short (is the disk full?)";
  if (why.empty()) {
    if (const int error = file.publish(base_name(path).c_str()); error != 0) why = std::strerror(error);
  }
  if (!why.empty()) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Cannot save the state to %s: %s; the last saved state stays.",
             path.c_str(), why.c_str());
    return false;
  }
  ledger_saved(system, ledger_before);
  return true;
}

namespace {

// The job files of the spool that no active job owns (nor, while the server
// runs, a job its printer preserves), and at start also our own PDFs in the
// making. The files are listed before the jobs are: a
// job is active before PAPPL opens its first file, so a job created
// meanwhile, on a client's thread, is among the jobs that keep theirs.
void remove_unowned_files(pappl_system_t* system, const std::string& spool_dir, bool at_start, const char* why) {
  std::vector<std::pair<std::string, std::string>> candidates;  // name, job prefix
  {
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(spool_dir.c_str()), ::closedir);
    if (!d) return;
    while (dirent* entry = ::readdir(d.get())) {
      std::string prefix;
      const bool job_file = is_job_file_name(entry->d_name, prefix);
      const bool ours = at_start && std::strncmp(entry->d_name, "vellumix-", 9) == 0;
      if (job_file || ours) candidates.emplace_back(entry->d_name, job_file ? prefix : std::string());
    }
  }
  if (candidates.empty()) return;
  SpoolKeep keep;
  keep.preserved_too = !at_start;
  papplSystemIteratePrinters(system, keep_printer_jobs, &keep);
  std::vector<std::string> removed;
  for (const auto& [name, prefix] : candidates) {
    if (!prefix.empty() && keep.prefixes.count(prefix) != 0) continue;
    const std::string file = spool_dir + "/" + name;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(file.c_str()) == 0) removed.push_back(file);
  }
  for (const std::string& file : removed) papplLog(system, PAPPL_LOGLEVEL_INFO, "Removed %s: %s.", file.c_str(), why);
}

}  // namespace

void remove_unresumable_documents(pappl_system_t* system, const std::string& spool_dir) {
  // Our own PDFs in the making are never resumed either.
  remove_unowned_files(system, spool_dir, true, "no job will print it");
}

void remove_files_of_ended_jobs(pappl_system_t* system, const std::string& spool_dir) {
  remove_unowned_files(system, spool_dir, false, "its job has ended");
}

namespace {

// Runs once, on PAPPL's main loop, as soon as the system runs: a thread of
// our own could outlive a system that stops at once and touch it after
// PAPPL freed it.
bool resume_printers(pappl_system_t* system, void*) {
  std::vector<pappl_printer_t*> printers;
  papplSystemIteratePrinters(system, collect_printer, &printers);
  for (pappl_printer_t* printer : printers) {
    if (papplPrinterGetNumberOfActiveJobs(printer) == 0) continue;
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Resuming %d job(s) saved before the application stopped.",
                    papplPrinterGetNumberOfActiveJobs(printer));
    papplPrinterResume(printer);
  }
  return false;
}

}  // namespace

void resume_loaded_jobs(pappl_system_t* system) {
  papplSystemAddTimerCallback(system, std::time(nullptr), 0, resume_printers, nullptr);
}

}  // namespace vellumix::printer_app
