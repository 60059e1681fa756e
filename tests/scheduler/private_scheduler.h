#pragma once

// A real CUPS scheduler of the test's own, started by
// scripts/lib/private-cupsd.sh in a folder of its own, with the test build
// of the backend as its "vellumix" backend.
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "common/test_helpers.h"

namespace vellumix::scheduler {

// Opens the test's tree to all, as /var is: the backend runs Ghostscript
// as the job's account, which must reach its spool file and its output
// directory. work and each folder of dirs (made below it) get mode 0755,
// and work/tmp, for Ghostscript's temporary files, 01777.
void open_work_tree(const test::TempDir& work, std::initializer_list<const char*> dirs);

// The configuration file of a printer whose jobs stay in that tree: the
// PDF files in work/out_dir/USER (the anonymous ones in
// work/out_dir/ANONYMOUS), the spool file, the log and Ghostscript's
// temporary files in work's spool, log and tmp, every log line kept.
std::string work_tree_config(const test::TempDir& work, const std::string& out_dir = "out");

class PrivateScheduler {
 public:
  // Why no scheduler can run here, or nothing when it can: for the
  // caller's GTEST_SKIP. A normal user's run gets "needs root"; as root a
  // missing program (scripts/test installs them all) also fails the
  // current test, so that no root run passes without the scheduler tests.
  static std::optional<std::string> unavailable();

  // The machine's own filters and MIME tables, or what cups-daemon alone
  // installs: no filter and no conversion rule.
  enum class Filters { Machine, None };

  // Starts the scheduler in base (created; must not exist or be a folder of
  // an earlier private scheduler). started() tells whether it came up.
  // With conf, its cupsd.conf is that file (the machine's stock one, with
  // its locations and policies) but for where it listens and logs;
  // without, every operation is allowed to all.
  explicit PrivateScheduler(std::string base, Filters filters = Filters::Machine, const std::string& conf = "");
  ~PrivateScheduler();
  PrivateScheduler(const PrivateScheduler&) = delete;
  PrivateScheduler& operator=(const PrivateScheduler&) = delete;

  bool started() const { return !server_.empty(); }
  const std::string& start_error() const { return start_error_; }
  const std::string& base() const { return base_; }

  // Runs a CUPS client program (lp, lpstat, lpadmin, ...) against this
  // scheduler.
  test::ProcessResult client(std::vector<std::string> argv) const;

  // lpadmin -p NAME -v URI -P <the project's PPD> -E, then any PPD
  // defaults given as "Key=value". Returns lpadmin's complaint, or "".
  std::string add_printer(const std::string& name, const std::string& uri,
                   const std::vector<std::string>& defaults = {}) const;

  // Runs lp with argv ("lp" first) against this scheduler; returns the
  // number of the job that it made on printer, or 0, with what lp said in
  // *refusal when given.
  int lp(const std::string& printer, const std::vector<std::string>& argv, std::string* refusal = nullptr) const;

  // Submits file with lp as user; returns the job number, or 0.
  int submit(const std::string& printer, const std::string& user, const std::string& file,
             const std::string& title, const std::vector<std::string>& options = {}) const;

  // Waits until the job has left the list of unfinished jobs (bounded) and
  // returns its state as the scheduler reports it ("completed", "canceled",
  // ...).
  std::string wait_for(int job) const;

  // The job's URI, ipp://SOCKET/jobs/N, for a client of the test's own.
  std::string job_uri(int job) const;

  // Runs ipptool -t on the job's URI (ipp://SOCKET/jobs/N), which shows
  // the job's job-state, job-printer-state-message and
  // job-impressions-completed as the scheduler reports them.
  test::ProcessResult query_job(int job) const;

  // One attribute of the job as query_job shows it ("" when it has none).
  std::string job_attribute(int job, const std::string& name) const;

  // The job numbers that "lpstat -W completed -o" lists.
  std::vector<int> completed_jobs() const;

  std::string error_log() const;

 private:
  std::string base_;
  std::string server_;
  std::string start_error_;
};

}  // namespace vellumix::scheduler
