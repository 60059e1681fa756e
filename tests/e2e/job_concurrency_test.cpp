// Two jobs at the same moment that both make the same new output
// directory. Each backend is held while it reads its PPD file (a FIFO) and
// both are let go together, so that they reach the directory step side by
// side; every round both must succeed, and the log they share stays whole.
#include <sys/stat.h>

#include <algorithm>

#include "common/built_pdf.h"
#include "e2e/job_fixture.h"
#include "e2e/leftovers.h"
#include "e2e/running_backend.h"
#include "base/unique_fd.h"

namespace vellumix::e2e {
namespace {

// A PDF document with one page, small enough to arrive in one write.
const std::string kPdf = test::built_pdf_of("3 0 R", 1, 1);

// Holds every backend at its first reading of its PPD file and lets all go
// at once. False if a backend never got there.
bool release_together(const std::vector<std::string>& fifos) {
  std::vector<UniqueFd> writers;
  for (const std::string& fifo : fifos) {
    writers.push_back(hold_at_fifo(fifo));
    if (!writers.back()) return false;
  }
  writers.clear();
  return true;
}

using JobConcurrencyTest = JobTest;

TEST_F(JobConcurrencyTest, TwoJobsMakingTheSameNewOutputDirectoryBothSucceed) {
  constexpr int kRounds = 40;
  int rounds_both_made_it = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fresh_job();
    const std::string dir = base_ / ("out/round" + std::to_string(round) + "/shared/bob");
    set("Out", base_ / ("out/round" + std::to_string(round) + "/shared/${USER}"));

    std::vector<std::unique_ptr<RunningBackend>> backends;
    std::vector<std::string> fifos;
    for (const char* title : {"First", "Second"}) {
      const std::string fifo = base_ / ("ppd-" + std::string(title));
      test::ProcessSpec spec = job_spec("bob", title, std::to_string(100 + round));
      ASSERT_TRUE(ppd_from_fifo(spec, fifo));
      backends.push_back(std::make_unique<RunningBackend>(spec));
      ASSERT_TRUE(backends.back()->started());
      ASSERT_TRUE(backends.back()->write(kPdf));
      backends.back()->close_input();
      fifos.push_back(fifo);
    }
    // From the same point both take the same steps up to the directory.
    ASSERT_TRUE(release_together(fifos));

    for (auto& backend : backends) EXPECT_EQ(backend->wait(), 0);
    const auto d = info(dir);
    EXPECT_TRUE(d.exists);
    EXPECT_EQ(d.uid, bob().uid);
    EXPECT_EQ(d.mode, 0700u);
    for (const char* title : {"First", "Second"}) {
      const std::string pdf = dir + "/" + title + ".pdf";
      EXPECT_EQ(test::read_file(pdf), kPdf) << pdf;
      EXPECT_EQ(info(pdf).uid, bob().uid);
      EXPECT_EQ(info(pdf).mode, 0600u);
    }
    const Lines lines = log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[STATUS] PDF creation successfully finished"), 2);
    if (std::count(lines.begin(), lines.end(), "[DEBUG] user output directory created: " + dir) == 2)
      ++rounds_both_made_it;
    EXPECT_EQ(broken_log_lines(log_path()), Lines{});
  }
  // How often both jobs found the directory missing and made it: the race
  // that this test is about (not asserted, it depends on the machine).
  RecordProperty("rounds_both_made_the_directory", rounds_both_made_it);
  std::printf("both jobs made the directory in %d of %d rounds\n", rounds_both_made_it, kRounds);
}

// The first job is held while it gives its new output directory to the
// account (each fchown of a directory waits 700 ms); the second starts
// while the directory is there but still root's. It waits for its turn and
// finds the directory the account's, so both jobs deliver.
TEST_F(JobConcurrencyTest, AJobWaitsWhileAnotherGivesTheNewOutputDirectoryItsOwner) {
  if (!as_root()) GTEST_SKIP() << "needs root: as a normal user a new directory is the account's from the start";
  const std::string dir = base_ / "out/bob";
  test::ProcessSpec slow = job_spec("bob", "First", "101");
  slow.env["LD_PRELOAD"] = slow.env["LD_PRELOAD"] + ":" + VELLUMIX_FILE_CALL_PROBE;
  slow.env["VELLUMIX_PROBE_SLOW_DIR_FCHOWN_MS"] = "700";
  RunningBackend first(slow);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.write(kPdf));
  first.close_input();
  ASSERT_TRUE(eventually([&] { return info(dir).exists; }));
  // The moment the turn is for: made, not yet the account's.
  ASSERT_EQ(info(dir).uid, 0u);

  RunningBackend second(job_spec("bob", "Second", "102"));
  ASSERT_TRUE(second.started());
  ASSERT_TRUE(second.write(kPdf));
  second.close_input();
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(info(dir).uid, bob().uid);
  for (const char* title : {"First", "Second"}) {
    const std::string pdf = dir + "/" + title + ".pdf";
    EXPECT_EQ(test::read_file(pdf), kPdf) << pdf;
    EXPECT_EQ(info(pdf).uid, bob().uid);
  }
}

}  // namespace
}  // namespace vellumix::e2e
