// The job ledger: every job noted is there after a kill (the file read
// anew), a line a kill cut short is no job and joins no later one, and
// making the file short keeps each printer's next id.
#include "printer_app/server/job_ledger.h"

#include <gtest/gtest.h>

#include "common/test_helpers.h"

namespace vellumix::printer_app {
namespace {

TEST(JobLedger, NotedJobsAndNextIdsAreReadBack) {
  test::TempDir dir;
  const std::string path = dir / "job-ledger";
  std::string error;
  const std::vector<LedgerJob> noted = {
      {1, 1, 100, "alice", "report 100% done"}, {1, 2, 101, "bob", ""}, {2, 1, 102, "guest", "a\tb\nc"},
      {1, 3, 103, "alice", "=x"}};
  {
    JobLedger ledger;
    ASSERT_TRUE(ledger.open(path, error)) << error;
    EXPECT_EQ(ledger.next_id(1), 0);
    for (const LedgerJob& job : noted) ASSERT_TRUE(ledger.note(job, error)) << error;
  }
  JobLedger again;
  ASSERT_TRUE(again.open(path, error)) << error;
  EXPECT_EQ(again.jobs(), noted);
  EXPECT_EQ(again.next_id(1), 4);
  EXPECT_EQ(again.next_id(2), 2);
  EXPECT_EQ(again.next_id(3), 0);
}

TEST(JobLedger, ALineCutShortIsNoJobAndJoinsNoLaterOne) {
  test::TempDir dir;
  const std::string path = dir / "job-ledger";
  const LedgerJob first{1, 7, 100, "alice", "a"}, cut{1, 8, 101, "alice", "b"}, next{1, 9, 102, "bob", "c"};
  const std::string cut_line = ledger_line(cut);
  test::write_file(path, ledger_line(first) + "\n" + cut_line.substr(0, cut_line.size() - 2));
  std::string error;
  {
    JobLedger ledger;
    ASSERT_TRUE(ledger.open(path, error)) << error;
    EXPECT_EQ(ledger.jobs(), std::vector<LedgerJob>{first});
    EXPECT_EQ(ledger.next_id(1), 8);
    ASSERT_TRUE(ledger.note(next, error)) << error;
  }
  JobLedger again;
  ASSERT_TRUE(again.open(path, error)) << error;
  EXPECT_EQ(again.jobs(), (std::vector<LedgerJob>{first, next})) << test::read_file(path);
  EXPECT_EQ(again.next_id(1), 10);
}

TEST(JobLedger, ForgettingSavedJobsKeepsEachPrinterNextId) {
  test::TempDir dir;
  const std::string path = dir / "job-ledger";
  std::string error;
  JobLedger ledger;
  ASSERT_TRUE(ledger.open(path, error)) << error;
  for (int id = 1; id <= 300; ++id) ASSERT_TRUE(ledger.note({1, id, id, "alice", "t"}, error)) << error;
  ASSERT_TRUE(ledger.note({2, 5, 5, "bob", "t"}, error)) << error;
  const std::size_t saved = ledger.mark();
  const LedgerJob later{1, 301, 400, "carol", "after the save"};
  ASSERT_TRUE(ledger.note(later, error)) << error;

  // Too few to be worth a rewrite: nothing changes.
  ASSERT_TRUE(ledger.forget_before(saved, saved + 1, error)) << error;
  EXPECT_EQ(test::line_count(path), 302u);
  ASSERT_TRUE(ledger.forget_before(saved, 256, error)) << error;
  EXPECT_EQ(ledger.jobs(), std::vector<LedgerJob>{later});
  EXPECT_EQ(test::line_count(path), 3u) << test::read_file(path);  // two next ids and the later job
  // A mark already forgotten forgets nothing more.
  ASSERT_TRUE(ledger.forget_before(saved, 0, error)) << error;
  EXPECT_EQ(ledger.jobs().size(), 1u);

  JobLedger again;
  ASSERT_TRUE(again.open(path, error)) << error;
  EXPECT_EQ(again.jobs(), std::vector<LedgerJob>{later});
  EXPECT_EQ(again.next_id(1), 302);
  EXPECT_EQ(again.next_id(2), 6);
}

}  // namespace
}  // namespace vellumix::printer_app
