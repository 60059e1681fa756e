// Page options through a real CUPS scheduler: "lp -P" and "-o number-up"
// reach the backend in its options argument and shape the PDF it makes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/pdf_pages.h"
#include "common/test_helpers.h"
#include "scheduler/private_scheduler.h"
#include "scheduler/test_account.h"

namespace vellumix::scheduler {
namespace {

using test::Sheets;

class SchedulerPageOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = PrivateScheduler::unavailable()) GTEST_SKIP() << *why;
    if (!test::have_pdftopdf()) FAIL() << "cups-filters is not installed";
    // The job's account reaches its spool file and output directory.
    open_work_tree(work_, {"out", "spool", "log"});
    config_.emplace(test::test_config_dir() + "/vellumix.conf", work_tree_config(work_));

    account_.emplace("pages");
    if (!account_->ok()) VELLUMIX_CANNOT_RUN("cannot create the test account: " + account_->error());
    ASSERT_TRUE(test::make_pdf(test::numbered_ps(5), work_ / "report.pdf"));
    test::write_file(work_ / "report.ps", test::numbered_ps(5));
    ::chmod((work_ / "report.pdf").c_str(), 0644);
    ::chmod((work_ / "report.ps").c_str(), 0644);

    scheduler_.emplace(work_ / "cups");
    ASSERT_TRUE(scheduler_->started()) << scheduler_->start_error();
    ASSERT_EQ(scheduler_->add_printer("PDF", "vellumix:/"), "");
    // The backend finds pdftopdf among the scheduler's filters
    // (CUPS_SERVERBIN/filter), which are the machine's.
    ASSERT_TRUE(test::exists(work_ / "cups/bin/filter/pdftopdf"));
  }
  void TearDown() override {
    scheduler_.reset();
    config_.reset();
  }

  // Prints with lp and these arguments before the file, waits for the end
  // of the job and returns the PDF it made, the one file in the account's
  // directory ("" when the job did not end completed).
  std::string print(const std::string& file, const std::vector<std::string>& lp_arguments,
                    const std::string& expected_state = "completed") {
    test::remove_tree(work_ / ("out/" + account_->name()));
    std::vector<std::string> argv = {"lp", "-d", "PDF", "-U", account_->name(), "-t", "report"};
    argv.insert(argv.end(), lp_arguments.begin(), lp_arguments.end());
    argv.push_back(file);
    const test::ProcessResult r = scheduler_->client(argv);
    const std::string prefix = "request id is PDF-";
    EXPECT_EQ(r.out.rfind(prefix, 0), 0u) << r.out << r.err;
    if (r.out.rfind(prefix, 0) != 0) return "";
    const int job = std::atoi(r.out.c_str() + prefix.size());
    const std::string state = scheduler_->wait_for(job);
    EXPECT_EQ(state, expected_state) << scheduler_->error_log();
    if (state != "completed") return "";
    const std::string dir = work_ / ("out/" + account_->name());
    const std::vector<std::string> made = test::directory_entries(dir);
    EXPECT_EQ(made.size(), 1u);
    return made.size() == 1 ? dir + "/" + made[0] : "";
  }


  test::TempDir work_;
  std::optional<test::ConfigFile> config_;
  std::optional<TestAccount> account_;
  std::optional<PrivateScheduler> scheduler_;
};

TEST_F(SchedulerPageOptionsTest, LpPageRangesAndNumberUpShapeThePdf) {
  struct Case {
    const char* file;
    std::vector<std::string> lp_arguments;
    Sheets sheets;
    test::PageGeometry first;
  };
  const test::PageGeometry a4{595, 842, 0}, a4_turned{842, 595, 270};
  const Case cases[] = {
      {"report.pdf", {"-P", "2-3"}, {{2}, {3}}, a4},
      {"report.pdf", {"-o", "number-up=2"}, {{1, 2}, {3, 4}, {5}}, a4_turned},
      {"report.pdf", {"-o", "number-up=2", "-P", "3"}, {{5}}, a4_turned},
      {"report.pdf", {"-o", "page-set=even", "-o", "media=Letter"}, {{2}, {4}}, a4},
      {"report.pdf", {"-o", "landscape", "-P", "1"}, {{1}}, a4_turned},
      {"report.ps", {"-P", "2-3"}, {{2}, {3}}, a4},
      {"report.ps", {"-o", "number-up=4"}, {{1, 2, 3, 4}, {5}}, a4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.lp_arguments[0] + " " + c.lp_arguments[1]);
    const std::string pdf = print(work_ / c.file, c.lp_arguments);
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(test::pdf_sheets(pdf), c.sheets);
    const test::PageGeometry g = test::pdf_page_geometry(pdf, 1);
    EXPECT_EQ(g.width, c.first.width);
    EXPECT_EQ(g.height, c.first.height);
    EXPECT_EQ(g.rotation, c.first.rotation);
  }
}

// A range past the end leaves no page: the job is cancelled with its
// reason and leaves no file.
TEST_F(SchedulerPageOptionsTest, ARangePastTheEndFailsTheJob) {
  for (const char* range : {"9", "4-"}) {
    SCOPED_TRACE(range);
    std::vector<std::string> arguments = {"-P", range};
    if (std::string(range) == "4-") arguments = {"-P", range, "-o", "number-up=2"};
    EXPECT_EQ(print(work_ / "report.pdf", arguments, "canceled"), "");
    EXPECT_EQ(test::directory_entries(work_ / ("out/" + account_->name())), std::vector<std::string>{});
  }
}

TEST_F(SchedulerPageOptionsTest, APlainJobIsCopiedUnchanged) {
  const std::string pdf = print(work_ / "report.pdf", {});
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(test::read_file(pdf), test::read_file(work_ / "report.pdf"));
}

}  // namespace
}  // namespace vellumix::scheduler
