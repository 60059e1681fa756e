// A job cancelled through a real CUPS scheduler (the scheduler's own
// SIGTERM, as `cancel` asks it) while Ghostscript writes: the older PDF of
// the job's name stays byte for byte, and nothing of the job is left in the
// output, temporary or spool directory.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "e2e/job_fixture.h"
#include "e2e/running_backend.h"
#include "scheduler/private_scheduler.h"
#include "scheduler/test_account.h"

namespace vellumix::scheduler {
namespace {

const std::string kSample = VELLUMIX_SOURCE_DIR "/data/sample.ps";
const std::string kSampleOutput = "Vellumix_sample_document.pdf";

// The sample's title, and pages that keep Ghostscript busy until the job
// is cancelled.
const char kEndlessPs[] =
    "%!PS-Adobe-3.0\n%%Title: Vellumix sample document\n/s 65536 string def\n"
    "1 1 100000 { pop gsave 612 792 scale 4096 4096 8 [4096 0 0 4096 0 0] {s} image grestore showpage } for\n"
    "%%EOF\n";

std::vector<std::string> job_temp_dirs(const std::string& dir) {
  std::vector<std::string> names = test::directory_entries(dir);
  std::erase_if(names, [](const std::string& n) { return n.rfind("vellumix-", 0) != 0; });
  return names;
}

TEST(SchedulerCancelTest, CancelledJobKeepsTheOlderPdfAndLeavesNothing) {
  if (auto why = PrivateScheduler::unavailable()) GTEST_SKIP() << *why;
  test::TempDir work;
  open_work_tree(work, {"out", "spool", "log"});
  test::ConfigFile config(test::test_config_dir() + "/vellumix.conf", work_tree_config(work));
  TestAccount bob("bob");
  if (!bob.ok()) VELLUMIX_CANNOT_RUN("cannot create a test account: " + bob.error());
  PrivateScheduler scheduler(work / "cups");
  ASSERT_TRUE(scheduler.started()) << scheduler.start_error();
  ASSERT_EQ(scheduler.add_printer("PDF", "vellumix:/"), "");

  const int first = scheduler.submit("PDF", bob.name(), kSample, "sample.ps");
  ASSERT_EQ(scheduler.wait_for(first), "completed") << scheduler.error_log();
  const std::string dir = work / ("out/" + bob.name());
  const std::string older = test::read_file(dir + "/" + kSampleOutput);
  ASSERT_EQ(older.substr(0, 5), "%PDF-");

  test::write_file(work / "endless.ps", kEndlessPs);
  const int job = scheduler.submit("PDF", bob.name(), work / "endless.ps", "endless.ps");
  ASSERT_NE(job, 0);
  // Ghostscript is writing: its files are in the job's temporary directory.
  ASSERT_TRUE(e2e::eventually([&] {
    const std::vector<std::string> dirs = job_temp_dirs(work / "tmp");
    return !dirs.empty() && !test::directory_entries(work / ("tmp/" + dirs[0])).empty();
  })) << scheduler.error_log();
  const test::ProcessResult cancelled = scheduler.client({"cancel", std::to_string(job)});
  ASSERT_EQ(cancelled.exit_status, 0) << cancelled.err;
  EXPECT_EQ(scheduler.wait_for(job), "canceled");
  // The scheduler calls the job canceled at once; the backend's last line
  // says that it has ended the conversion and cleaned up.
  const std::string done = "[STATUS] job cancelled: " + std::to_string(job);
  EXPECT_TRUE(e2e::eventually([&] { return test::read_file(work / "log/vellumix-PDF_log").find(done) != std::string::npos; }));

  EXPECT_EQ(test::read_file(dir + "/" + kSampleOutput), older);
  EXPECT_EQ(test::directory_entries(dir), std::vector<std::string>{kSampleOutput});
  EXPECT_EQ(job_temp_dirs(work / "tmp"), std::vector<std::string>{});
  EXPECT_EQ(test::directory_entries(work / "spool/SPOOL"), std::vector<std::string>{});
}

}  // namespace
}  // namespace vellumix::scheduler
