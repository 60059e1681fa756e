// A backend run's report kept in a file: the server's first line and the
// backend's report, read back by the next server; a run with a kept file
// leaves its report there.
#include "printer_app/backend/kept_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/test_helpers.h"
#include "printer_app/backend/backend_runner.h"

namespace vellumix::printer_app {
namespace {

TEST(KeptReport, HeaderAndLastWholeReportReadBack) {
  const PublishedFile first{1, 2, 3, 4, 0, "/first.pdf"}, second{5, 6, 7, 8, 9, "/my report.pdf"};
  const std::string header = kept_report_header("PDF 2", 12, "alice", "a title\twith %");
  const std::string text = header + "\n" + published_line(first) + "\nnoise\n" + published_line(second) + "\n" +
                           published_line(first).substr(0, 12);
  const std::optional<KeptReport> report = parse_kept_report(text);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->printer, "PDF 2");
  EXPECT_EQ(report->job_id, 12);
  EXPECT_EQ(report->user, "alice");
  EXPECT_EQ(report->title, "a title\twith %");
  ASSERT_TRUE(report->published);
  EXPECT_EQ(*report->published, second);

  EXPECT_FALSE(parse_kept_report(header)) << "a header the server did not end";
  EXPECT_FALSE(parse_kept_report("job =PDF 0 =alice =t\n"));
  EXPECT_FALSE(parse_kept_report(published_line(first) + "\n"));
  const std::optional<KeptReport> none = parse_kept_report(header + "\n");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->published);
  EXPECT_EQ(kept_report_name(1, 1201), "p00001j000001201");
}

TEST(KeptReport, TheRunLeavesItsReportInTheFile) {
  test::TempDir dir;
  const std::string backend = dir / "backend";
  test::write_file(backend, "#!/bin/sh\necho 'published 1 2 3 4 0 /a.pdf' >&$VELLUMIX_PUBLISHED_FD\nexit 0\n");
  ::chmod(backend.c_str(), 0700);
  BackendJob job;
  job.backend = backend;
  job.device_uri = "vellumix:/";
  job.printer = "PDF";
  job.job_id = 3;
  job.user = "alice";
  job.title = "t";
  job.document = dir / "doc.pdf";
  job.content_type = job.final_content_type = "application/pdf";
  job.report_file = dir / "kept";
  const BackendOutcome outcome = run_backend(job, BackendWatch{});
  ASSERT_TRUE(outcome.published);
  EXPECT_EQ(outcome.published->path, "/a.pdf");
  const std::optional<KeptReport> kept = parse_kept_report(test::read_file(job.report_file));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->job_id, 3);
  ASSERT_TRUE(kept->published);
  EXPECT_EQ(kept->published->path, "/a.pdf");
}

}  // namespace
}  // namespace vellumix::printer_app
