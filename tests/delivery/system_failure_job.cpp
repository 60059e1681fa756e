// Whole jobs in which the environment refuses the TMPDIR entry or no
// conversion child can be made. The two calls are replaced in this program
// (as operator new is in the out-of-memory test), so the backend itself
// carries no switch for them.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "frontend/job_driver.h"

namespace {

// Runs a whole print job in a forked process while putenv or fork fails on demand, then judges it
// by exit status, log and remaining files. The definitions of both calls below stand in for the C
// library's and pass a call on unless g_refuse names it. SetUp prepares configuration, converter
// and document. run_job_refusing forks first and sets g_refuse in the child, so its own fork still
// goes through.
enum class Refuse { Nothing, Putenv, Fork };
Refuse g_refuse = Refuse::Nothing;  // armed only in the job's process

// RTLD_NEXT searches the objects loaded after this program, which finds the C library's function.
// A search that started at the program would find the replacement again and recurse without end.
template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int putenv(char* entry) noexcept {
  if (g_refuse == Refuse::Putenv) {
    errno = ENOMEM;
    return -1;
  }
  static const auto next = real<int (*)(char*)>("putenv");
  return next(entry);
}

extern "C" pid_t fork() noexcept {
  if (g_refuse == Refuse::Fork) {
    errno = EAGAIN;
    return -1;
  }
  static const auto next = real<pid_t (*)()>("fork");
  return next();
}

namespace vellumix {
namespace {

class SystemFailureJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As root the job goes to an ordinary account: the backend converts for
    // no root job.
    account_ = ::geteuid() == 0 ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
    if (account_ == nullptr) VELLUMIX_CANNOT_RUN("no account to deliver to (the test's own, or nobody as root)");
    ::chmod(base_.path().c_str(), 0755);
    printer_ = "sysfail-" + std::to_string(::getpid());
    config_ = test::test_config_dir() + "/vellumix-" + printer_ + ".conf";
    const std::string converter = base_ / "converter";
    // GSCall below has four %s and the first is the program, so $2 and $3 are the third and fourth
    // values: the fourth is copied to the third.
    test::write_file(converter, "#!/bin/sh\ncp \"$3\" \"$2\"\n");
    ::chmod(converter.c_str(), 0755);
    test::write_file(config_, "Log " + base_ / "log" + "\nLogType 7\nSpool " + base_ / "spool" + "\nOut " +
                                  base_ / "out" + "\nGSCall %s %s %s %s\nGhostScript " + converter +
                                  "\nGSTmp " + base_ / "tmp" + "\n");
    // Where every account may make its job's temporary directory.
    test::make_dirs(base_ / "tmp");
    ::chmod((base_ / "tmp").c_str(), 01777);
    test::write_file(base_ / "doc.ps", "%!PS-Adobe-3.0\n%%Title: Memo\nshowpage\n%%EOF\n");
    ::setenv("PRINTER", printer_.c_str(), 1);
    ::setenv("DEVICE_URI", ("vellumix:/" + printer_).c_str(), 1);
  }
  void TearDown() override {
    ::unlink(config_.c_str());
    ::unsetenv("PRINTER");
    ::unsetenv("DEVICE_URI");
  }

  int run_job_refusing(Refuse what) {
    std::vector<std::string> args = {"vellumix:/" + printer_, "42", account_->pw_name, "Memo", "1", ""};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(::open((base_ / "doc.ps").c_str(), O_RDONLY), 0);
      g_refuse = what;
      // _exit skips the exit handlers and stdio buffers inherited from the test program, which
      // would otherwise run and be written a second time.
      _exit(run_job(6, argv.data()));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A job killed by a signal gives 128 plus the signal number, such as 139 for signal 11, so it
    // cannot pass for the expected status 5.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::vector<std::string> log() const { return test::log_messages(base_ / ("log/vellumix-" + printer_ + "_log")); }
  bool logged(const std::string& line) const {
    const auto lines = log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  test::TempDir base_;
  // Points into static storage of getpwnam or getpwuid, which a later call in the same process may
  // overwrite.
  const passwd* account_ = nullptr;
  std::string printer_;
  std::string config_;
};

// The account owns both the directory and the older PDF, so ownership does not keep the job from
// replacing it. The unchanged content therefore means that the job stopped before it touched the
// output.
TEST_F(SystemFailureJobTest, RefusedTmpdirEndsTheJobAndKeepsTheOlderOutput) {
  test::make_dirs(base_ / "out");
  EXPECT_EQ(::chown((base_ / "out").c_str(), account_->pw_uid, account_->pw_gid), 0);
  test::write_file(base_ / "out/Memo.pdf", "older");
  EXPECT_EQ(::chown((base_ / "out/Memo.pdf").c_str(), account_->pw_uid, account_->pw_gid), 0);

  EXPECT_EQ(run_job_refusing(Refuse::Putenv), 5);
  EXPECT_TRUE(logged("[ERROR] insufficient space in environment to set TMPDIR: TMPDIR=" + base_ / "tmp"));
  EXPECT_FALSE(logged("[DEBUG] entering child process"));
  EXPECT_FALSE(logged("[DEBUG] all memory has been freed"));
  EXPECT_EQ(test::directory_entries(base_ / "spool"), std::vector<std::string>{});
  EXPECT_EQ(test::read_file(base_ / "out/Memo.pdf"), "older");
}

TEST_F(SystemFailureJobTest, NoChildMeansNoPdfAndACancelledJob) {
  EXPECT_EQ(run_job_refusing(Refuse::Fork), 5);
  const auto lines = log();
  const auto waiting = std::find(lines.begin(), lines.end(), "[DEBUG] waiting for child to exit");
  ASSERT_NE(waiting, lines.end());
  // The line found and the three after it must exist before waiting[1] to waiting[3] are read.
  ASSERT_GE(lines.end() - waiting, 4);
  EXPECT_EQ(waiting[1].rfind("[DEBUG] spoolfile unlinked: ", 0), 0u) << waiting[1];
  EXPECT_EQ(waiting[2], "[STATUS] PDF creation failed");
  EXPECT_EQ(waiting[3], "[DEBUG] all memory has been freed");
  EXPECT_FALSE(logged("[DEBUG] entering child process"));
  EXPECT_EQ(test::directory_entries(base_ / "spool"), std::vector<std::string>{});
  EXPECT_FALSE(test::exists(base_ / "out/Memo.pdf"));
  EXPECT_EQ(test::directory_entries(base_ / "out"), std::vector<std::string>{});
  EXPECT_EQ(test::directory_entries(base_ / "tmp"), std::vector<std::string>{});
}

}  // namespace
}  // namespace vellumix
