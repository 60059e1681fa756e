/*
 * Turns the report files left in one folder into job records, then removes them. The folder is
 * made if absent and checked first, and its descriptor serves for listing, opening and removing,
 * so that each step works on the folder that was checked. A report yields a record when it parses,
 * names a published PDF and its job has no record yet.
 */
#include "printer_app/server/kept_reports.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "base/file_text.h"
#include "base/unique_fd.h"
#include "printer_app/backend/kept_report.h"
#include "printer_app/records/pdf_records.h"

namespace vellumix::printer_app {
namespace {

// A report is one short line: more is not ours to read.
constexpr std::size_t kMostRead = 16384;

bool read_some(int dir_fd, const char* name, std::string& text, std::time_t& written) {
  // O_NONBLOCK keeps a FIFO of that name from holding up the start, and the type is then checked
  // on the open descriptor, so it is the file being read that was checked.
  const UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  written = st.st_mtime;
  // What could be read is judged as it is: a report cut short parses as none.
  (void)read_up_to(fd.get(), text, kMostRead);
  return true;
}

void record_one(pappl_system_t* system, const KeptReport& report, std::time_t written) {
  if (!report.published) return;
  // The server may have recorded the job before it was killed; a second record would list the same
  // PDF twice.
  if (job_records().of_job(report.printer, report.job_id, 0)) return;
  JobRecord record;
  record.user = report.user;
  record.printer = report.printer;
  record.job_id = report.job_id;
  record.title = report.title;
  // The report's modification time stands for the time of the job, which ended before this start.
  record.time = written;
  record.made_pdf = true;
  record.pdf = *report.published;
  std::string error;
  if (!job_records().add(record, error)) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
    return;
  }
  papplLog(system, PAPPL_LOGLEVEL_WARN,
           "Job %d of printer %s published %s just before the application stopped; recorded now.", report.job_id,
           report.printer.c_str(), record.pdf.path.c_str());
}

}  // namespace

bool record_kept_reports(pappl_system_t* system, const std::string& dir, std::string& error) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + dir + ": " + std::strerror(errno);
    return false;
  }
  const UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // Mode 0755 passes and 0775 does not: nobody else may be able to add or replace reports here.
  if (!dir_fd || ::fstat(dir_fd.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    error = dir + " is not a folder of this server's own";
    return false;
  }
  std::vector<std::string> names;
  {
    // closedir closes the descriptor it was given, so the stream gets a duplicate and dir_fd stays
    // open for the loop below.
    std::unique_ptr<DIR, int (*)(DIR*)> d(::fdopendir(::dup(dir_fd.get())), ::closedir);
    if (!d) {
      error = "cannot read " + dir + ": " + std::strerror(errno);
      return false;
    }
    while (dirent* entry = ::readdir(d.get())) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
  }
  // The names were gathered first, so that removing files does not disturb a directory listing
  // still in progress.
  for (const std::string& name : names) {
    std::string text;
    std::time_t written = 0;
    if (read_some(dir_fd.get(), name.c_str(), text, written)) {
      if (const std::optional<KeptReport> report = parse_kept_report(text)) record_one(system, *report, written);
    }
    ::unlinkat(dir_fd.get(), name.c_str(), 0);
  }
  return true;
}

}  // namespace vellumix::printer_app
