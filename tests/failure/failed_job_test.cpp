// Through a real CUPS scheduler: a job that ends without a PDF is shown as
// canceled, with the backend's reason as its message, and the printer
// stays ready for the next job.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "common/test_helpers.h"
#include "scheduler/private_scheduler.h"

namespace vellumix::scheduler {
namespace {

const std::string kSample = VELLUMIX_SOURCE_DIR "/data/sample.ps";

TEST(FailedJobTest, JobWithoutPdfIsCanceledWithItsReason) {
  if (auto why = PrivateScheduler::unavailable()) GTEST_SKIP() << *why;
  test::TempDir work;
  ::chmod(work.path().c_str(), 0755);
  PrivateScheduler scheduler(work / "cups");
  ASSERT_TRUE(scheduler.started()) << scheduler.start_error();
  const std::string uri_name = "failure-" + std::to_string(::getpid());
  const std::string config = test::test_config_dir() + "/vellumix-" + uri_name + ".conf";
  // No anonymous account: a job of a user without an account is refused.
  test::write_file(config, "Out " + work / "out/${USER}" + "\nSpool " + work / "spool" + "\nLog " + work / "log" +
                               "\nAnonUser\n");
  ASSERT_EQ(scheduler.add_printer("PDF", "vellumix:/" + uri_name), "");

  const std::string user = "vxnosuch" + std::to_string(::getpid());
  const int job = scheduler.submit("PDF", user, kSample, "sample.ps");
  ASSERT_NE(job, 0);
  EXPECT_EQ(scheduler.wait_for(job), "canceled") << scheduler.error_log();

  const test::ProcessResult r = scheduler.query_job(job);
  EXPECT_NE(r.out.find("job-printer-state-message (textWithoutLanguage) = anonymous access denied: " + user + "\n"),
            std::string::npos)
      << r.out << r.err;
  // The printer is not stopped by it.
  const std::string printer = scheduler.client({"lpstat", "-p", "PDF"}).out;
  EXPECT_NE(printer.find("enabled"), std::string::npos) << printer;
  EXPECT_EQ(printer.find("disabled"), std::string::npos) << printer;
  std::remove(config.c_str());
}

}  // namespace
}  // namespace vellumix::scheduler
