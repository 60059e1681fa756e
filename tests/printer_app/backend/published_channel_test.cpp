// The channel on which the backend runner takes the report of the
// published PDF (the line itself: tests/backend_interface).
#include "printer_app/backend/published_channel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/test_helpers.h"
#include "printer_app/backend/backend_runner.h"
#include "printer_app/backend/kept_report.h"

namespace vellumix::printer_app {
namespace {

class ReportedRun : public ::testing::Test {
 protected:
  // report_file: the kept form of the channel; empty: a pipe.
  BackendOutcome run(const std::string& body, const std::string& report_file = "") {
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
    job.report_file = report_file;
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

// Kept in a file, the report stays there after the run, under the line
// that names the job.
TEST_F(ReportedRun, AKeptReportStaysInItsFile) {
  const std::string kept = dir_ / "kept";
  const BackendOutcome outcome = run("echo 'published 1 2 3 4 0 /a.pdf' >&$VELLUMIX_PUBLISHED_FD\nexit 0\n", kept);
  ASSERT_TRUE(outcome.published);
  EXPECT_EQ(outcome.published->path, "/a.pdf");
  const std::optional<KeptReport> report = parse_kept_report(test::read_file(kept));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->job_id, 3);
  EXPECT_EQ(report->user, "alice");
  ASSERT_TRUE(report->published);
  EXPECT_EQ(report->published->path, "/a.pdf");
}

}  // namespace
}  // namespace vellumix::printer_app
