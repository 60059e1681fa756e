// A backend run's report kept in a file: the server's first line and the
// backend's report, read back by the next server (a run that keeps one:
// published_channel_test.cpp).
#include "printer_app/backend/kept_report.h"

#include <gtest/gtest.h>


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

}  // namespace
}  // namespace vellumix::printer_app
