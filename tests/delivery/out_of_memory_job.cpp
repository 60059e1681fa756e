// A whole job in which allocation fails from the n-th operator new on, for
// every n until the job gets through: each time the job ends with the
// 36-byte message on standard error and status 5, and leaves no spool file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "common/status_lines.h"
#include "common/test_helpers.h"
#include "frontend/job_driver.h"

namespace {

long g_fail_from = -1;  // armed only in the job's process
long g_allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (g_fail_from >= 0 && g_allocations++ >= g_fail_from) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

// Not inlined: where the compiler sees std::free inside a delete of a
// new-expression it takes the pair for a mismatch.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }

namespace vellumix {
namespace {

struct JobResult {
  int status;
  std::string err;
};

JobResult run_job_failing_from(long n, const std::string& uri, const std::string& user, const std::string& document,
                               const std::string& err_path) {
  std::vector<std::string> args = {uri, "42", user, "Memo", "1", ""};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(::open(document.c_str(), O_RDONLY), 0);
    ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    g_fail_from = n;
    _exit(run_job(6, argv.data()));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), test::read_file(err_path)};
}

TEST(OutOfMemoryJobTest, EveryAllocationFailureEndsTheJobCleanly) {
  // As root the job goes to an ordinary account: the backend converts for
  // no root job.
  const passwd* self = ::geteuid() == 0 ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
  if (self == nullptr) VELLUMIX_CANNOT_RUN("no account to deliver to (the test's own, or nobody as root)");
  const std::string user = self->pw_name;

  test::TempDir base;
  ::chmod(base.path().c_str(), 0755);
  const std::string printer = "oom-" + std::to_string(::getpid());
  const std::string config = test::test_config_dir() + "/vellumix-" + printer + ".conf";
  const std::string converter = base / "converter";
  // The least that passes as a whole PDF.
  test::write_file(converter, "#!/bin/sh\nprintf '%%PDF-1.4\\n%%%%EOF\\n' > \"$2\"\n");
  ::chmod(converter.c_str(), 0755);
  test::write_file(config, "Log " + base / "log" + "\nLogType 7\nSpool " + base / "spool" + "\nOut " + base /
                               "out/${USER}" + "\nGSCall %s %s %s %s\nGhostScript " + converter + "\nGSTmp " +
                               base / "tmp" + "\nAnonUser\n");
  test::make_dirs(base / "tmp");
  ::chmod((base / "tmp").c_str(), 01777);
  test::write_file(base / "doc.ps", "%!PS-Adobe-3.0\n%%Title: T\nshowpage\n%%EOF\n");
  ::setenv("PRINTER", printer.c_str(), 1);
  ::setenv("DEVICE_URI", ("vellumix:/" + printer).c_str(), 1);

  const std::string log = base / ("log/vellumix-" + printer + "_log");
  int after_intake = 0;
  long n = 0;
  for (;; ++n) {
    ASSERT_LT(n, 5000) << "the job never got through";
    SCOPED_TRACE("allocation " + std::to_string(n));
    ::unlink(log.c_str());
    const JobResult r = run_job_failing_from(n, "vellumix:/" + printer, user, base / "doc.ps", base / "err");
    EXPECT_EQ(test::directory_entries(base / "spool"), std::vector<std::string>{});
    EXPECT_EQ(test::directory_entries(base / "tmp"), std::vector<std::string>{});
    if (r.status == 0 && test::without_progress(r.err).empty()) break;
    ASSERT_EQ(r.status, 5);
    ASSERT_EQ(test::without_progress(r.err), "VELLUMIX: failed to allocate memory\n");
    if (test::read_file(log).find("input data read from stdin") != std::string::npos) ++after_intake;
  }
  // The job got through, and failures after the intake were among those
  // tried.
  EXPECT_NE(test::read_file(log).find("[STATUS] PDF creation successfully finished"), std::string::npos);
  EXPECT_GT(after_intake, 0);
  EXPECT_GT(n, 5);
  ::unlink(config.c_str());
  ::unsetenv("PRINTER");
  ::unsetenv("DEVICE_URI");
}

}  // namespace
}  // namespace vellumix
