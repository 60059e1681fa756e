// Through a real CUPS scheduler: a job cancelled with "cancel" while it
// converts, and many jobs at once on several printers with their own
// configuration files, all delivering into the same new directories.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "e2e/job_fixture.h"
#include "e2e/leftovers.h"
#include "e2e/running_backend.h"
#include "scheduler/private_scheduler.h"
#include "scheduler/test_account.h"

namespace vellumix::scheduler {
namespace {

using e2e::info;

const std::string kSample = VELLUMIX_SOURCE_DIR "/data/sample.ps";

class SchedulerHardeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = PrivateScheduler::unavailable()) GTEST_SKIP() << *why;
    // The job's account must reach its spool file and output directory.
    open_work_tree(work_, {"out", "spool", "log"});
    scheduler_.emplace(work_ / "cups");
    ASSERT_TRUE(scheduler_->started()) << scheduler_->start_error();
  }
  void TearDown() override {
    for (const std::string& path : configs_) std::remove(path.c_str());
  }

  // A printer whose configuration file holds the common options and extra.
  // Returns its name.
  std::string add_printer(const std::string& name, const std::string& extra) {
    const std::string uri_name = "hardening-" + name + "-" + std::to_string(::getpid());
    const std::string config = test::test_config_dir() + "/vellumix-" + uri_name + ".conf";
    test::write_file(config, "Out " + work_ / "out/${USER}" + "\nSpool " + work_ / "spool" + "\nLog " + work_ / "log" +
                                 "\nGSTmp " + work_ / "tmp" + "\nGhostScript /usr/bin/gs\nLogType 7\n" + extra);
    configs_.push_back(config);
    EXPECT_EQ(scheduler_->add_printer(name, "vellumix:/" + uri_name), "");
    return name;
  }

  std::vector<std::string> log_lines(const std::string& printer) const {
    return test::log_messages(work_ / ("log/vellumix-" + printer + "_log"));
  }

  test::TempDir work_;
  std::vector<std::string> configs_;
  std::optional<PrivateScheduler> scheduler_;
};

TEST_F(SchedulerHardeningTest, CancelEndsTheConversionAndRemovesTheSpoolFile) {
  TestAccount owner("cancel");
  if (!owner.ok()) VELLUMIX_CANNOT_RUN("cannot create a test account: " + owner.error());
  const std::string group_file = work_ / "tmp/converter-group";
  const std::string converter = work_ / "slow-gs";
  test::write_file(converter, e2e::slow_converter_script(group_file));
  ::chmod(converter.c_str(), 0755);
  add_printer("Slow", "GhostScript " + converter + "\n");

  const int job = scheduler_->submit("Slow", owner.name(), kSample, "sample.ps");
  ASSERT_NE(job, 0);
  pid_t group = 0;
  ASSERT_TRUE(e2e::eventually([&] { return (group = e2e::converter_group(group_file)) != 0; }));
  EXPECT_FALSE(e2e::spool_files(work_ / "spool").empty());

  const test::ProcessResult r = scheduler_->client({"cancel", "Slow-" + std::to_string(job)});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(scheduler_->wait_for(job), "canceled");

  // The scheduler may call the job canceled while the backend still ends
  // its conversion and cleans up: wait (bounded) for the backend's last
  // steps, then check each.
  const std::string cancelled_line = "[STATUS] job cancelled: " + std::to_string(job);
  const auto logged_cancel = [&] {
    const auto lines = log_lines("Slow");
    return std::find(lines.begin(), lines.end(), cancelled_line) != lines.end();
  };
  e2e::eventually([&] {
    return e2e::live_members(group) == 0 && e2e::spool_files(work_ / "spool").empty() && logged_cancel();
  });
  EXPECT_EQ(e2e::live_members(group), 0);
  EXPECT_EQ(e2e::spool_files(work_ / "spool"), std::vector<std::string>{});
  EXPECT_TRUE(logged_cancel()) << cancelled_line;
  const auto lines = log_lines("Slow");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("PDF creation") != std::string::npos; }), 0);
}

TEST_F(SchedulerHardeningTest, ManyJobsAtOnceOnSeveralPrintersAllArriveWhole) {
  TestAccount first("load1");
  TestAccount second("load2");
  for (const TestAccount* account : {&first, &second}) {
    if (!account->ok()) VELLUMIX_CANNOT_RUN("cannot create a test account: " + account->error());
  }
  const TestAccount* owners[] = {&first, &second};
  // Each printer's own file names the extension of its files.
  const std::map<std::string, std::string> extension = {{"LoadA", "pdf"}, {"LoadB", "b.pdf"}, {"LoadC", "c.pdf"}};
  for (const auto& [printer, ext] : extension) add_printer(printer, "OutExtension " + ext + "\n");

  constexpr int kJobsPerPrinter = 6;
  struct Job {
    int number;
    std::string printer;
    const TestAccount* owner;
    std::string file;
  };
  std::vector<Job> jobs;
  // All submitted before any is awaited: the printers work side by side,
  // and the first job of each makes the owners' directories.
  for (int i = 0; i < kJobsPerPrinter; ++i) {
    for (const auto& [printer, ext] : extension) {
      const TestAccount* owner = owners[(i + jobs.size()) % 2];
      const std::string title = printer + " job " + std::to_string(i);
      const int number = scheduler_->submit(printer, owner->name(), kSample, title, {"TitlePref=1"});
      ASSERT_NE(number, 0) << title;
      jobs.push_back({number, printer, owner, printer + "_job_" + std::to_string(i) + "." + ext});
    }
  }
  for (const Job& job : jobs) EXPECT_EQ(scheduler_->wait_for(job.number), "completed") << job.file;

  for (const TestAccount* owner : owners) {
    const auto d = info(work_ / ("out/" + owner->name()));
    EXPECT_EQ(d.uid, owner->uid()) << owner->name();
    EXPECT_EQ(d.mode, 0700u) << owner->name();
  }
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.file);
    const std::string path = work_ / ("out/" + job.owner->name() + "/" + job.file);
    const auto f = info(path);
    ASSERT_TRUE(f.exists);
    EXPECT_EQ(f.uid, job.owner->uid());
    EXPECT_EQ(f.mode, 0600u);
    EXPECT_EQ(test::read_file(path).substr(0, 5), "%PDF-");
  }
  std::size_t delivered = 0;
  for (const TestAccount* owner : owners) {
    delivered += test::directory_entries(work_ / ("out/" + owner->name())).size();
  }
  EXPECT_EQ(delivered, jobs.size());
  EXPECT_EQ(test::directory_entries(work_ / "spool"), std::vector<std::string>{});

  for (const auto& [printer, ext] : extension) {
    SCOPED_TRACE(printer);
    const auto lines = log_lines(printer);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[STATUS] PDF creation successfully finished"), kJobsPerPrinter);
    EXPECT_EQ(e2e::broken_log_lines(work_ / ("log/vellumix-" + printer + "_log")), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vellumix::scheduler
