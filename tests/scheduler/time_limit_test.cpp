// An endless job through a real CUPS scheduler: it ends at the backend's
// time limit with the limit as its state message, the older PDF of its
// name stays, nothing of it is left, and the job of another account that
// waited behind it prints.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "scheduler/private_scheduler.h"
#include "scheduler/test_account.h"

namespace vellumix::scheduler {
namespace {

const std::string kSample = VELLUMIX_SOURCE_DIR "/data/sample.ps";
const std::string kSampleOutput = "Vellumix_sample_document.pdf";
// The sample's title, and a loop that never ends.
const char kEndlessPs[] = "%!PS\n%%Title: Vellumix sample document\n{ 1 pop } loop\n";

std::vector<std::string> job_temp_dirs(const std::string& dir) {
  std::vector<std::string> names = test::directory_entries(dir);
  std::erase_if(names, [](const std::string& n) { return n.rfind("vellumix-", 0) != 0; });
  return names;
}

TEST(SchedulerTimeLimitTest, AnEndlessJobEndsAtItsLimitAndTheNextAccountsJobPrints) {
  if (auto why = PrivateScheduler::unavailable()) GTEST_SKIP() << *why;
  test::TempDir work;
  open_work_tree(work, {"out", "spool", "log"});
  test::ConfigFile config(test::test_config_dir() + "/vellumix.conf", work_tree_config(work) + "MaxJobSeconds 2\n");
  TestAccount alice("alice");
  if (!alice.ok()) VELLUMIX_CANNOT_RUN("cannot create a test account: " + alice.error());
  TestAccount bob("bob");
  if (!bob.ok()) VELLUMIX_CANNOT_RUN("cannot create a test account: " + bob.error());
  PrivateScheduler scheduler(work / "cups");
  ASSERT_TRUE(scheduler.started()) << scheduler.start_error();
  ASSERT_EQ(scheduler.add_printer("PDF", "vellumix:/"), "");

  const int first = scheduler.submit("PDF", alice.name(), kSample, "sample.ps");
  ASSERT_EQ(scheduler.wait_for(first), "completed") << scheduler.error_log();
  const std::string alice_dir = work / ("out/" + alice.name());
  const std::string older = test::read_file(alice_dir + "/" + kSampleOutput);
  ASSERT_EQ(older.substr(0, 5), "%PDF-");

  // alice's endless job, and bob's behind it on the same printer.
  test::write_file(work / "endless.ps", kEndlessPs);
  const int endless = scheduler.submit("PDF", alice.name(), work / "endless.ps", "endless.ps");
  const int next = scheduler.submit("PDF", bob.name(), kSample, "sample.ps");
  ASSERT_NE(endless, 0);
  ASSERT_NE(next, 0);

  EXPECT_EQ(scheduler.wait_for(endless), "canceled");
  EXPECT_EQ(scheduler.job_attribute(endless, "job-printer-state-message"),
            "the job took longer than its time limit of 2 seconds");
  EXPECT_EQ(scheduler.wait_for(next), "completed") << scheduler.error_log();
  EXPECT_EQ(test::read_file(work / ("out/" + bob.name() + "/" + kSampleOutput)).substr(0, 5), "%PDF-");

  EXPECT_EQ(test::read_file(alice_dir + "/" + kSampleOutput), older);
  EXPECT_EQ(test::directory_entries(alice_dir), std::vector<std::string>{kSampleOutput});
  EXPECT_EQ(job_temp_dirs(work / "tmp"), std::vector<std::string>{});
  EXPECT_EQ(test::directory_entries(work / "spool/SPOOL"), std::vector<std::string>{});
}

}  // namespace
}  // namespace vellumix::scheduler
