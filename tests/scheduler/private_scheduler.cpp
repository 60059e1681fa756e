/*
 * Runs a throwaway CUPS scheduler for the tests by way of a shell script, and drives it with the
 * ordinary CUPS command line programs. The constructor keeps the address that the script prints,
 * and client() hands it to each program in CUPS_SERVER, so printers, jobs and queries all go to
 * that one scheduler. Results are parsed from the programs' text output, so they depend on its
 * wording. A test first asks unavailable(), prepares the work tree and its configuration, then
 * starts the scheduler, adds a printer and submits jobs. The destructor stops a scheduler that
 * started.
 */
#include "scheduler/private_scheduler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace vellumix::scheduler {
namespace {

const std::string kScript = VELLUMIX_SOURCE_DIR "/scripts/lib/private-cupsd.sh";
const std::string kPpd = VELLUMIX_SOURCE_DIR "/data/vellumix.ppd";
const std::string kJobAttributesTest = VELLUMIX_SOURCE_DIR "/tests/scheduler/job-attributes.test";

bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// CUPS puts its client programs in /usr/bin and its administration
// programs in /usr/sbin.
std::string program_path(const std::string& name) {
  // A name with a slash is taken as a path, as with /bin/bash; only bare names are looked up.
  if (name.find('/') != std::string::npos) return name;
  return executable("/usr/sbin/" + name) ? "/usr/sbin/" + name : "/usr/bin/" + name;
}

test::ProcessResult run(std::vector<std::string> argv, std::map<std::string, std::string> env = {}) {
  test::ProcessSpec spec;
  // Must come before argv is moved from. An empty argv throws here.
  spec.program = program_path(argv.at(0));
  spec.argv = std::move(argv);
  spec.env = std::move(env);
  // Set last, so it replaces a PATH given by the caller.
  spec.env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
  return test::run_process(spec);
}

// A socket path as the host part of an ipp: URI.
std::string uri_host(const std::string& socket) {
  // A bare slash would end the host part of the URI: /run/cups.sock becomes %2Frun%2Fcups.sock.
  std::string host;
  for (char c : socket) host += c == '/' ? std::string("%2F") : std::string(1, c);
  return host;
}

// The job number of an lpstat line "PRINTER-N  user  size  date", or 0.
int job_number(const std::string& line) {
  // For "my-PDF-12  bob" the first blank is at 9 and the search runs back from there to the dash
  // at 6, so atoi reads 12. Dashes in the printer's name or in later columns do no harm.
  const std::size_t blank = line.find(' ');
  const std::size_t dash = line.rfind('-', blank);
  return blank == std::string::npos || dash == std::string::npos ? 0 : std::atoi(line.c_str() + dash + 1);
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

void open_work_tree(const test::TempDir& work, std::initializer_list<const char*> dirs) {
  ::chmod(work.path().c_str(), 0755);
  for (const char* dir : dirs) {
    test::make_dirs(work / dir);
    ::chmod((work / dir).c_str(), 0755);
  }
  // Writable for every account, with the sticky bit so that one account cannot remove another's
  // files.
  test::make_dirs(work / "tmp");
  ::chmod((work / "tmp").c_str(), 01777);
}

std::string work_tree_config(const test::TempDir& work, const std::string& out_dir) {
  // ${USER} goes into the file literally; C++ does not expand it. The page accounting test
  // searches for the exact GhostScript line and replaces its 23 characters, so the two must change
  // together.
  return "Out " + work / (out_dir + "/${USER}") + "\nAnonDirName " + work / (out_dir + "/ANONYMOUS") + "\nSpool " +
         work / "spool/SPOOL" + "\nLog " + work / "log" + "\nGSTmp " + work / "tmp" +
         "\nGhostScript /usr/bin/gs\nLogType 7\n";
}

std::optional<std::string> PrivateScheduler::unavailable() {
  if (!test::running_as_root())
    return std::string("needs root: the scheduler runs a backend as root (and delivers into other "
                       "accounts' directories) only when it runs as root itself");
  for (const char* tool : {"/usr/sbin/cupsd", "/usr/lib/cups/daemon/cups-exec", "/usr/bin/lp", "/usr/bin/lpstat",
                           "/usr/sbin/lpadmin", "/usr/bin/ipptool", "/usr/bin/pdftotext", "/usr/bin/gs"}) {
    if (executable(tool)) continue;
    // GTEST_FAIL returns void from the function around it, which this one cannot do, hence the
    // lambda. Control then goes on to return the reason.
    const std::string why = std::string("missing ") + tool + " (scripts/lib/deps.sh lists its package)";
    // A fatal failure, so that no test body runs after its SetUp skipped.
    if (test::every_test_must_run()) [&why] { GTEST_FAIL() << "cannot run: " << why; }();
    return why;
  }
  return std::nullopt;
}

PrivateScheduler::PrivateScheduler(std::string base, Filters filters, const std::string& conf)
    : base_(std::move(base)) {
  std::vector<std::string> argv = {"/bin/bash", kScript, "start", base_, VELLUMIX_TEST_BACKEND};
  if (filters == Filters::None) argv.push_back("--bare");
  if (!conf.empty()) argv.insert(argv.end(), {"--conf", conf});
  // On success the script's standard output is the server address and nothing else; its line end
  // must go before it can serve in CUPS_SERVER or a URI.
  const test::ProcessResult r = run(argv);
  if (r.exit_status == 0) {
    server_ = trimmed(r.out);
  } else {
    start_error_ = r.err;
  }
}

PrivateScheduler::~PrivateScheduler() {
  if (started()) run({"/bin/bash", kScript, "stop", base_});
}

test::ProcessResult PrivateScheduler::client(std::vector<std::string> argv) const {
  return run(std::move(argv), {{"CUPS_SERVER", server_}});
}

std::string PrivateScheduler::add_printer(const std::string& name, const std::string& uri,
                                          const std::vector<std::string>& defaults) const {
  // The place of -E matters: after -p it enables the printer and lets it accept jobs, before it
  // would ask for encryption.
  test::ProcessResult r = client({"lpadmin", "-p", name, "-v", uri, "-P", kPpd, "-E"});
  // Stops at the first default that lpadmin refuses, so r holds that failure for the message
  // below.
  for (std::size_t i = 0; r.exit_status == 0 && i < defaults.size(); ++i)
    r = client({"lpadmin", "-p", name, "-o", defaults[i]});
  return r.exit_status == 0 ? std::string() : "lpadmin: " + r.err;
}

int PrivateScheduler::submit(const std::string& printer, const std::string& user, const std::string& file,
                             const std::string& title, const std::vector<std::string>& options) const {
  std::vector<std::string> argv = {"lp", "-d", printer, "-U", user, "-t", title};
  for (const std::string& o : options) {
    argv.push_back("-o");
    argv.push_back(o);
  }
  argv.push_back(file);
  return lp(printer, argv);
}

int PrivateScheduler::lp(const std::string& printer, const std::vector<std::string>& argv,
                         std::string* refusal) const {
  const test::ProcessResult r = client(argv);
  const std::string prefix = "request id is " + printer + "-";
  // From "request id is PDF-12 (1 file(s))" atoi reads 12 and stops at the blank. 0 stands for a
  // refused job, and refusal may be null.
  if (r.exit_status != 0 || r.out.rfind(prefix, 0) != 0) {
    if (refusal != nullptr) *refusal = r.out + r.err;
    return 0;
  }
  return std::atoi(r.out.c_str() + prefix.size());
}

std::string PrivateScheduler::wait_for(int job) const {
  // Bounded: ends as soon as the job is done; only a stuck job runs out.
  test::poll_until(1200, std::chrono::milliseconds(100), [&] {
    const test::ProcessResult r = client({"lpstat", "-o"});
    bool pending = false;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) pending = pending || job_number(line) == job;
    // A failed lpstat lists no jobs either, so without the exit status it would pass for a
    // finished job.
    return r.exit_status == 0 && !pending;
  });
  // Also reached when the polling ran out, so the result can be a state such as "processing";
  // callers compare it with the one they expect.
  const test::ProcessResult r = query_job(job);
  const std::string key = "job-state (enum) = ";
  const std::size_t at = r.out.find(key);
  if (at == std::string::npos) return "unknown: " + r.out + r.err;
  return r.out.substr(at + key.size(), r.out.find('\n', at) - at - key.size());
}

std::string PrivateScheduler::job_uri(int job) const {
  return "ipp://" + uri_host(server_) + "/jobs/" + std::to_string(job);
}

test::ProcessResult PrivateScheduler::query_job(int job) const {
  return client({"ipptool", "-t", job_uri(job), kJobAttributesTest});
}

std::string PrivateScheduler::job_attribute(int job, const std::string& name) const {
  const test::ProcessResult r = query_job(job);
  // The " (" before the type keeps job-state from matching job-state-reasons. A missing attribute
  // and an empty value both give "".
  const std::size_t at = r.out.find(name + " (");
  if (at == std::string::npos) return "";
  const std::size_t value = r.out.find(" = ", at);
  if (value == std::string::npos) return "";
  return r.out.substr(value + 3, r.out.find('\n', value) - value - 3);
}

std::vector<int> PrivateScheduler::completed_jobs() const {
  std::vector<int> jobs;
  std::istringstream lines(client({"lpstat", "-W", "completed", "-o"}).out);
  for (std::string line; std::getline(lines, line);) {
    // Lines without a job number give 0 and are skipped.
    if (const int job = job_number(line)) jobs.push_back(job);
  }
  return jobs;
}

std::string PrivateScheduler::error_log() const { return test::read_file(base_ + "/log/error_log"); }

}  // namespace vellumix::scheduler
