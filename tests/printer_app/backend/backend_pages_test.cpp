// The pages a backend reports, counted as the CUPS scheduler counts them.
#include "printer_app/backend/backend_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace vellumix::printer_app
