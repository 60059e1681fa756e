// What the scheduler learns of a job while and after it runs: the pages of
// the PDF it made in CUPS's page accounting (page_log and
// job-impressions-completed), and short progress lines as the job's state
// message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/pdf_pages.h"
#include "common/test_helpers.h"
#include "scheduler/private_scheduler.h"
#include "scheduler/test_account.h"

namespace vellumix::scheduler {
namespace {

// A title and a job that must not show in any state message, which the
// scheduler shows to everyone.
const std::string kTitle = "Salary-review-Q3";

class SchedulerPageAccountingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = PrivateScheduler::unavailable()) GTEST_SKIP() << *why;
    if (!test::have_pdftopdf()) FAIL() << "cups-filters is not installed";
    open_work_tree(work_, {"out", "spool", "log"});
    account_.emplace("pagelog");
    if (!account_->ok()) VELLUMIX_CANNOT_RUN("cannot create the test account: " + account_->error());
    ASSERT_TRUE(test::make_pdf(test::numbered_ps(5), work_ / "five.pdf"));
    test::write_file(work_ / "five.ps", test::numbered_ps(5));
    // Ghostscript stops with an error after two pages of this one.
    std::string broken = test::numbered_ps(2);
    broken.insert(broken.rfind("%%EOF"), "%%Page: 3 3\nnosuchoperator\nshowpage\n");
    test::write_file(work_ / "broken.ps", broken);
    for (const char* file : {"five.pdf", "five.ps", "broken.ps"}) ::chmod((work_ / file).c_str(), 0644);
  }
  void TearDown() override {
    scheduler_.reset();
    config_.reset();
  }

  // The printer PDF with the configuration config.
  void start(const std::string& config) {
    config_.emplace(test::test_config_dir() + "/vellumix.conf", config);
    scheduler_.emplace(work_ / "cups");
    ASSERT_TRUE(scheduler_->started()) << scheduler_->start_error();
    ASSERT_EQ(scheduler_->add_printer("PDF", "vellumix:/"), "");
  }

  // Submits file with lp and these arguments before it; the job number.
  int submit(const std::string& file, const std::vector<std::string>& lp_arguments) {
    std::vector<std::string> argv = {"lp", "-d", "PDF", "-U", account_->name(), "-t", kTitle};
    argv.insert(argv.end(), lp_arguments.begin(), lp_arguments.end());
    argv.push_back(work_ / file);
    std::string refusal;
    const int job = scheduler_->lp("PDF", argv, &refusal);
    EXPECT_NE(job, 0) << refusal;
    return job;
  }

  // page_log's lines for the job.
  std::vector<std::string> page_log_lines(int job) const {
    std::vector<std::string> found;
    std::istringstream lines(test::read_file(work_ / "cups/log/page_log"));
    const std::string mark = "PDF " + account_->name() + " " + std::to_string(job) + " [";
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(mark, 0) == 0) found.push_back(line);
    }
    return found;
  }

  // The pages page_log counts for the job: a "total N" line sets the count,
  // a "PAGE COPIES" line adds its copies.
  static int logged_pages(const std::vector<std::string>& lines) {
    int pages = 0;
    for (const std::string& line : lines) {
      std::istringstream fields(line.substr(line.find("] ") + 2));
      std::string page, count;
      fields >> page >> count;
      if (page == "total") {
        pages = std::atoi(count.c_str());
      } else {
        pages += std::atoi(count.c_str());
      }
    }
    return pages;
  }

  std::string job_attribute(int job, const std::string& name) const { return scheduler_->job_attribute(job, name); }

  // Every state message the job had, in order, as the scheduler logged
  // them.
  std::vector<std::string> state_messages(int job) const {
    std::vector<std::string> found;
    std::istringstream lines(scheduler_->error_log());
    const std::string mark = "[Job " + std::to_string(job) + "] Set job-printer-state-message to \"";
    for (std::string line; std::getline(lines, line);) {
      const std::size_t at = line.find(mark);
      if (at == std::string::npos) continue;
      const std::size_t start = at + mark.size();
      found.push_back(line.substr(start, line.rfind('"') - start));
    }
    return found;
  }

  test::TempDir work_;
  std::optional<test::ConfigFile> config_;
  std::optional<TestAccount> account_;
  std::optional<PrivateScheduler> scheduler_;
};

// The pages counted are those of the PDF as it came out, after page ranges
// and pages per sheet; a job that made no PDF counts none.
TEST_F(SchedulerPageAccountingTest, PageLogCountsThePagesOfThePdfMade) {
  start(work_tree_config(work_));
  struct Case {
    const char* file;
    std::vector<std::string> lp_arguments;
    const char* state;
    int pages;
    // A failed job's message: its reason, which no progress line replaces.
    const char* message = "";
  };
  const Case cases[] = {
      {"five.ps", {}, "completed", 5},
      {"five.pdf", {}, "completed", 5},
      {"five.pdf", {"-P", "2-3"}, "completed", 2},
      {"five.ps", {"-P", "2-3"}, "completed", 2},
      {"five.pdf", {"-o", "number-up=2"}, "completed", 3},
      // One PDF whatever the copies: its pages count once.
      {"five.pdf", {"-n", "3"}, "completed", 5},
      // A range past the end leaves no page: no PDF.
      {"five.pdf", {"-P", "9"}, "canceled", 0, "page-ranges 9 selects no page of this 5-page document"},
      // Ghostscript made two pages and failed: no PDF.
      {"broken.ps", {}, "canceled", 0, "Ghostscript failed: PostScript error in the document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.lp_arguments.empty() ? "" : " " + c.lp_arguments[0] + " " +
                                                                           c.lp_arguments[1]));
    const int job = submit(c.file, c.lp_arguments);
    ASSERT_NE(job, 0);
    ASSERT_EQ(scheduler_->wait_for(job), c.state) << scheduler_->error_log();
    const std::vector<std::string> lines = page_log_lines(job);
    for (const std::string& line : lines) std::printf("page_log: %s\n", line.c_str());
    EXPECT_EQ(logged_pages(lines), c.pages);
    EXPECT_EQ(job_attribute(job, "job-impressions-completed"), std::to_string(c.pages));
    EXPECT_EQ(job_attribute(job, "job-printer-state-message"), c.message);
  }
}

// While Ghostscript runs, the job's state message says what it does, from
// the document's own page comments; at the end what it made. Neither names
// the title or the user.
TEST_F(SchedulerPageAccountingTest, ARunningJobShowsItsProgress) {
  // A converter that waits for the test's go-ahead (bounded, so that a test
  // that died cannot hold a job for ever), then runs Ghostscript.
  const std::string go = work_ / "go";
  const std::string slow = work_ / "slow-gs";
  test::write_file(slow, "#!/bin/sh\nn=0\nwhile [ ! -e '" + go + "' ] && [ $n -lt 1200 ]; do sleep 0.1; n=$((n+1)); done\n"
                         "exec /usr/bin/gs \"$@\"\n");
  ::chmod(slow.c_str(), 0755);
  std::string config = work_tree_config(work_);
  config.replace(config.find("GhostScript /usr/bin/gs"), 23, "GhostScript " + slow);
  start(config);

  const int job = submit("five.ps", {"-P", "2-3"});
  ASSERT_NE(job, 0);
  std::string message;
  const bool shown = test::poll_until(600, std::chrono::milliseconds(100), [&] {
    message = job_attribute(job, "job-printer-state-message");
    return message == "Converting 5 pages to PDF";
  });
  test::write_file(go, "");
  EXPECT_TRUE(shown) << "last state message: " << message;
  ASSERT_EQ(scheduler_->wait_for(job), "completed") << scheduler_->error_log();
  // A completed job keeps no state message: every one it had is in the
  // scheduler's log.
  const std::vector<std::string> messages = state_messages(job);
  const std::vector<std::string> expected = {"Receiving the document", "Converting 5 pages to PDF",
                                             "Applying page options", "PDF saved (2 pages)"};
  EXPECT_EQ(messages, expected) << scheduler_->error_log();
}

}  // namespace
}  // namespace vellumix::scheduler
