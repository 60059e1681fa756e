// The report of the published PDF: the line the backend writes, and the
// channel the backend runner hands it.
#include "printer_app/backend/published_channel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/test_helpers.h"
#include "printer_app/backend/backend_runner.h"

namespace vellumix::printer_app {
namespace {

TEST(PublishedLine, TakesTheFieldsAndDecodesThePath) {
  const auto file = parse_published_line("published 2049 131 5120 1001 1700000000123456789 /home/al%20ice/out/100%25%0A.pdf");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->device, 2049u);
  EXPECT_EQ(file->inode, 131u);
  EXPECT_EQ(file->size, 5120);
  EXPECT_EQ(file->owner, 1001u);
  EXPECT_EQ(file->birth_ns, 1700000000123456789LL);
  EXPECT_EQ(file->path, "/home/al ice/out/100%\n.pdf");
}

TEST(PublishedLine, RefusesWhatIsNotAReport) {
  for (const char* line : {
           "", "published", "published 1 2 3 4 0", "published 1 2 3 4 0 ", "published 1 2 3 4 0 relative/x.pdf",
           "published 1 2 -3 4 0 /x.pdf", "published x 2 3 4 0 /x.pdf", "published 1 2 3 4 0 /dir/",
           "published 1 2 3 4 0 /a b.pdf", "published 1 2 3 4 0 /a%00b.pdf", "published 1 2 3 4 0 /a%4", "published 1 2 3 4 0 /a%zz",
           "ERROR: published 1 2 3 4 0 /x.pdf", "published 99999999999999999999999 2 3 4 0 /x.pdf", "published 1 2 3 4 /x.pdf", "published 1 2 3 4 -1 /x.pdf"}) {
    EXPECT_FALSE(parse_published_line(line)) << line;
  }
}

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
