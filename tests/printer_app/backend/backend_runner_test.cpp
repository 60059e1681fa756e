// The backend run as the scheduler runs it, with a stand-in backend that
// reports what it got.
#include "printer_app/backend/backend_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include "common/test_helpers.h"

namespace {
// Every pause this thread makes while counting is on: the runner waits on
// the backend, and a pause of its own is time a job waits for nothing.
thread_local bool counting_pauses = false;
thread_local int pauses = 0;

int pause_for(const timespec* wanted, timespec* left) {
  if (counting_pauses) ++pauses;
  return static_cast<int>(::syscall(SYS_clock_nanosleep, CLOCK_REALTIME, 0, wanted, left));
}
}  // namespace

extern "C" int usleep(useconds_t microseconds) {
  const timespec wanted{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
  return pause_for(&wanted, nullptr);
}
extern "C" int nanosleep(const timespec* wanted, timespec* left) { return pause_for(wanted, left); }

namespace vellumix::printer_app {
namespace {

class BackendRunnerTest : public ::testing::Test {
 protected:
  std::string script(const std::string& body) {
    const std::string path = dir_ / "backend";
    test::write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0700);
    return path;
  }
  BackendJob job(const std::string& backend) {
    BackendJob j;
    j.backend = backend;
    j.device_uri = "vellumix:/";
    j.printer = "PDF";
    j.printer_id = 2;
    j.job_id = 7;
    j.user = "alice";
    j.title = "A title; with $(shell) bits";
    j.options = "Label=1";
    j.document = dir_ / "doc.pdf";
    j.content_type = j.final_content_type = "application/pdf";
    return j;
  }
  test::TempDir dir_;
};

TEST_F(BackendRunnerTest, RunsWithTheJobsArgumentsEnvironmentAndUmask) {
  const std::string report = dir_ / "report";
  const BackendOutcome outcome =
      run_backend(job(script("{ for a in \"$@\"; do echo \"arg:$a\"; done; env | sort; umask;"
                             " ls /proc/self/fd | wc -l; echo \"pgid:$(ps -o pgid= -p $$ | tr -d ' ')\"; echo \"pid:$$\"; } >" +
                             report + "\nexit 0\n")),
                  {});
  ASSERT_TRUE(outcome.started) << outcome.error;
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 0);
  const std::string text = test::read_file(report);
  // (argv[0], the device URI, is lost when the kernel starts a script.)
  EXPECT_NE(text.find("arg:2.7\narg:alice\narg:A title; with $(shell) bits\narg:1\narg:Label=1\narg:" +
                      dir_ / "doc.pdf" + "\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("DEVICE_URI=vellumix:/\n"), std::string::npos);
  EXPECT_NE(text.find("PRINTER=PDF\n"), std::string::npos);
  EXPECT_EQ(text.find("PPD="), std::string::npos);
  EXPECT_NE(text.find("\n0077\n"), std::string::npos) << text;
  // Only standard input, output and error and the channel for the report
  // of the published PDF are open (ls adds its own).
  EXPECT_NE(text.find("\n0077\n5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("VELLUMIX_PUBLISHED_FD=5\n"), std::string::npos) << text;
  // A process group of its own, as a cancel ends the whole group.
  const std::size_t at = text.find("pid:");
  ASSERT_NE(at, std::string::npos);
  const std::string pid = text.substr(at + 4, text.find('\n', at) - at - 4);
  EXPECT_NE(text.find("pgid:" + pid + "\npid:"), std::string::npos) << text;
}

TEST_F(BackendRunnerTest, ExitStatusAndLastErrorLineAreReported) {
  std::vector<std::string> lines;
  BackendWatch watch;
  watch.log = [&lines](const std::string& line) { lines.push_back(line); };
  const BackendOutcome outcome = run_backend(
      job(script("echo 'INFO: working' >&2\necho 'ERROR: first' >&2\necho 'ERROR: disk full' >&2\nexit 5\n")), watch);
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 5);
  EXPECT_EQ(outcome.error, "disk full");
  EXPECT_EQ(lines, (std::vector<std::string>{"INFO: working", "ERROR: first", "ERROR: disk full"}));
}

TEST_F(BackendRunnerTest, ThePagesItReportsAreInTheResult) {
  for (const auto& [body, pages] : std::vector<std::pair<std::string, int>>{
           {"echo 'INFO: PDF saved (2 pages)' >&2\nexit 0\n", -1},
           {"echo 'INFO: Converting 9 pages to PDF' >&2\necho 'PAGE: total 2' >&2\nexit 0\n", 2}}) {
    SCOPED_TRACE(body);
    const BackendOutcome outcome = run_backend(job(script(body)), {});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.pages, pages);
  }
}

// A backend that cannot be run: the job's message and its log name the
// path and the system's reason.
TEST_F(BackendRunnerTest, BackendThatCannotRunIsAFailureNamingThePathAndTheReason) {
  const std::string not_executable = dir_ / "not-executable";
  test::write_file(not_executable, "#!/bin/sh\nexit 0\n");
  ::chmod(not_executable.c_str(), 0600);
  struct Case {
    std::string path;
    const char* reason;
  };
  for (const Case& c : {Case{dir_ / "no-such-backend", "No such file or directory"},
                        Case{not_executable, "Permission denied"}, Case{dir_.path(), "Permission denied"}}) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> logged;
    BackendWatch watch;
    watch.log = [&](const std::string& line) { logged.push_back(line); };
    const BackendOutcome outcome = run_backend(job(c.path), watch);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, 5);
    const std::string expected = "cannot run the backend " + c.path + ": " + c.reason;
    EXPECT_EQ(outcome.error, expected);
    EXPECT_EQ(logged, std::vector<std::string>{"ERROR: " + expected});
  }
}

// A backend that reports and ends is seen to end when it does: the run
// returns without a pause of its own (it waited a fixed 100 ms after the
// backend closed its standard error). A small job's latency is its
// conversion's.
TEST_F(BackendRunnerTest, ItsEndIsSeenWhenItComesWithoutAPause) {
  for (const char* body : {"echo 'INFO: done' >&2\nexit 0\n",            // ends with its standard error
                           "exec 2>&-\necho work >/dev/null\nexit 0\n"}) {  // closes it first
    pauses = 0;
    counting_pauses = true;
    const BackendOutcome outcome = run_backend(job(script(body)), {});
    counting_pauses = false;
    ASSERT_TRUE(outcome.started) << outcome.error;
    EXPECT_TRUE(outcome.exited) << body;
    EXPECT_EQ(outcome.status, 0) << body;
    EXPECT_EQ(pauses, 0) << "the run paused " << pauses << " times after a backend that ends at once: " << body;
  }
}

// A cancel ends the backend and everything it started, as the scheduler's
// SIGTERM to the process group does.
TEST_F(BackendRunnerTest, CancelEndsTheWholeProcessGroup) {
  const std::string child_pid = dir_ / "child.pid";
  std::atomic<bool> cancel{false};
  BackendWatch watch;
  watch.canceled = [&] {
    if (test::exists(child_pid) && !test::read_file(child_pid).empty()) cancel = true;
    return cancel.load();
  };
  watch.kill_delay_seconds = 2;
  // The child ignores SIGTERM: only the SIGKILL sweep ends it.
  const BackendOutcome outcome =
      run_backend(job(script("sh -c 'trap \"\" TERM; echo $$ > " + child_pid +
                             "; while :; do sleep 1; done' &\nwait\n")),
                  watch);
  EXPECT_TRUE(outcome.canceled);
  const pid_t child = std::stoi(test::read_file(child_pid));
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = ::kill(child, 0) != 0;
    if (!gone) ::usleep(50000);
  }
  EXPECT_TRUE(gone) << "the backend's child " << child << " still runs";
}

// A backend that ignores SIGTERM itself: the delayed SIGKILL ends it. A
// watchdog ends it in the test's place (and the test fails) when the run
// does not, so that the test cannot hang.
TEST_F(BackendRunnerTest, CancelKillsABackendThatIgnoresTerm) {
  const std::string pid_file = dir_ / "backend.pid";
  const std::string terms = dir_ / "terms";
  BackendWatch watch;
  watch.canceled = [&] { return test::exists(pid_file) && !test::read_file(pid_file).empty(); };
  watch.kill_delay_seconds = 2;
  std::atomic<bool> done{false};
  std::atomic<bool> watchdog_fired{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !done; ++i) ::usleep(100000);
    if (done) return;
    watchdog_fired = true;
    ::kill(-std::stoi(test::read_file(pid_file)), SIGKILL);
  });
  const BackendOutcome outcome = run_backend(
      job(script("trap 'echo TERM >> " + terms + "' TERM\necho $$ > " + pid_file + "\nwhile :; do sleep 1; done\n")),
      watch);
  done = true;
  watchdog.join();
  // The backend got SIGTERM and went on.
  EXPECT_NE(test::read_file(terms).find("TERM"), std::string::npos);
  EXPECT_FALSE(watchdog_fired) << "the backend ignoring SIGTERM was still running after 30 s";
  EXPECT_TRUE(outcome.canceled);
  EXPECT_FALSE(outcome.exited);
  EXPECT_EQ(outcome.status, SIGKILL);
  EXPECT_NE(::kill(std::stoi(test::read_file(pid_file)), 0), 0);
}

}  // namespace
}  // namespace vellumix::printer_app
