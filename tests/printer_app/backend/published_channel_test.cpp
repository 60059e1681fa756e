// The channel on which the backend runner takes the report of the
// published PDF (the line itself: tests/backend_interface).
#include "printer_app/backend/published_channel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/test_helpers.h"
#include "printer_app/backend/backend_runner.h"

namespace vellumix::printer_app {
namespace {

class ReportedRun : public ::testing::Test {
 protected:
  BackendOutcome run(const std::string& body) {
    const std::string path = dir_ / "backend";
    test::write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0700);
    BackendJob job;
    job.backend = path;
    job.device_uri = "vellumix:/";
    job.printer = "PDF";
    job.job_id = 3;
    job.user = "alice";
    job.title = "t";
    job.document = dir_ / "doc.pdf";
    job.content_type = job.final_content_type = "application/pdf";
    return run_backend(job, BackendWatch{});
  }
  test::TempDir dir_;
};

TEST_F(ReportedRun, TheBackendFindsThePipeItsEnvironmentNames) {
  const BackendOutcome outcome = run(
      "echo 'published 1 2 3 4 0 /first.pdf' >&$VELLUMIX_PUBLISHED_FD\n"
      "echo 'noise' >&$VELLUMIX_PUBLISHED_FD\n"
      "echo 'published 5 6 7 8 0 /second.pdf' >&$VELLUMIX_PUBLISHED_FD\nexit 0\n");
  EXPECT_TRUE(outcome.exited);
  ASSERT_TRUE(outcome.published);
  EXPECT_EQ(outcome.published->path, "/second.pdf");
}

TEST_F(ReportedRun, NothingReportedIsNoPdf) {
  const BackendOutcome outcome = run("[ -p /dev/fd/$VELLUMIX_PUBLISHED_FD ] || exit 3\nexit 0\n");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_FALSE(outcome.published);
}

}  // namespace
}  // namespace vellumix::printer_app
