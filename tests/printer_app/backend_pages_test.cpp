// The pages a backend reports, counted as the CUPS scheduler counts them,
// and carried into the result of the backend's run.
#include "printer_app/backend_pages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "printer_app/backend_runner.h"

namespace vellumix::printer_app {
namespace {

TEST(BackendPageCountTest, CountsAsTheSchedulerDoes) {
  struct Case {
    std::vector<std::string> lines;
    int pages;
  };
  const Case cases[] = {
      {{}, -1},
      {{"INFO: PDF saved (5 pages)", "ERROR: disk full"}, -1},
      {{"PAGE: total 5"}, 5},
      {{"PAGE: total 0"}, 0},
      // A total replaces what came before; per-page lines add their copies.
      {{"PAGE: 1 1", "PAGE: 2 1", "PAGE: total 7"}, 7},
      {{"PAGE: 1 2", "PAGE: 2 2", "PAGE: 3"}, 5},
      {{"PAGE: total 4", "PAGE: 5 1"}, 5},
      // Lines without a usable number count nothing.
      {{"PAGE: total", "PAGE: total five", "PAGE: total 5x", "PAGE: 3 -1", "PAGE: total 99999999999"}, -1},
      {{"PAGE: total 3", "PAGE: total junk"}, 3},
      {{"PAGES: total 5", " PAGE: total 5", "page: total 5"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? "(none)" : c.lines.back());
    BackendPageCount count;
    for (const std::string& line : c.lines) count.take(line);
    EXPECT_EQ(count.pages(), c.pages);
  }
}

TEST(BackendPageCountTest, TheRunsResultCarriesTheReportedPages) {
  test::TempDir dir;
  const std::string backend = dir / "backend";
  BackendJob job;
  job.backend = backend;
  job.device_uri = "vellumix:/";
  job.printer = "PDF";
  job.job_id = 3;
  job.user = "alice";
  job.title = "t";
  job.document = dir / "doc.pdf";
  job.content_type = job.final_content_type = "application/pdf";
  for (const auto& [script, pages] : std::vector<std::pair<std::string, int>>{
           {"echo 'INFO: PDF saved (2 pages)' >&2\nexit 0\n", -1},
           {"echo 'INFO: Converting 9 pages to PDF' >&2\necho 'PAGE: total 2' >&2\nexit 0\n", 2}}) {
    SCOPED_TRACE(script);
    test::write_file(backend, "#!/bin/sh\n" + script);
    ::chmod(backend.c_str(), 0700);
    const BackendOutcome outcome = run_backend(job, {});
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.pages, pages);
  }
}

}  // namespace
}  // namespace vellumix::printer_app
