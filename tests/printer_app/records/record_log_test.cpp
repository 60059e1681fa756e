// The job records file as a log: a change is one line added to the same
// file, a line a kill cut short is no record and joins no later one, and
// the file is made short once its lines outgrow its records, and an account
// at its share costs a line a job.
#include "printer_app/records/record_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/test_helpers.h"
#include "printer_app/records/pdf_records.h"

namespace vellumix::printer_app {
namespace {

JobRecord made(const std::string& user, int job) {
  JobRecord r;
  r.user = user;
  r.printer = "PDF";
  r.job_id = job;
  r.title = "report " + std::to_string(job);
  r.time = 1700000000 + job;
  r.made_pdf = true;
  r.pdf = {2049, static_cast<ino_t>(1000 + job), 4096, 1001, 0, "/home/" + user + "/report.pdf"};
  return r;
}

ino_t inode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(RecordLog, EachChangeIsOneLineAddedToTheSameFile) {
  test::TempDir dir;
  const std::string path = dir / "job-records";
  std::string error;
  JobRecords records;
  ASSERT_TRUE(records.load(path, error)) << error;
  JobRecord a = made("alice", 1), b = made("bob", 2);
  ASSERT_TRUE(records.add(a, error)) << error;
  const ino_t inode = inode_of(path);
  const std::string before = test::read_file(path);
  ASSERT_TRUE(records.add(b, error)) << error;
  ASSERT_TRUE(records.mark_deleted(a.key, "alice", error)) << error;
  EXPECT_EQ(inode_of(path), inode) << "the file was replaced, not added to";
  const std::string after = test::read_file(path);
  ASSERT_EQ(after.rfind(before, 0), 0u) << "the lines already there changed";
  EXPECT_EQ(after.substr(before.size()), record_line(b) + "\n" + deleted_line(a.key) + "\n");

  JobRecords again;
  ASSERT_TRUE(again.load(path, error)) << error;
  ASSERT_TRUE(again.find(a.key));
  EXPECT_TRUE(again.find(a.key)->deleted);
  ASSERT_TRUE(again.find(b.key));
  EXPECT_FALSE(again.find(b.key)->deleted);
}

TEST(RecordLog, ALineCutShortIsNoRecordAndJoinsNoLaterOne) {
  test::TempDir dir;
  const std::string path = dir / "job-records";
  JobRecord a = made("alice", 1), cut = made("alice", 2), c = made("alice", 3);
  a.key = new_record_key();
  cut.key = new_record_key();
  const std::string cut_line = record_line(cut);
  test::write_file(path, record_line(a) + "\n" + cut_line.substr(0, cut_line.size() - 3));
  std::string error;
  JobRecords records;
  ASSERT_TRUE(records.load(path, error)) << error;
  EXPECT_FALSE(records.find(cut.key));
  ASSERT_TRUE(records.add(c, error)) << error;
  JobRecords again;
  ASSERT_TRUE(again.load(path, error)) << error;
  EXPECT_TRUE(again.find(a.key));
  EXPECT_FALSE(again.find(cut.key));
  EXPECT_TRUE(again.find(c.key)) << test::read_file(path);
}

TEST(RecordLog, MadeShortOnceItsLinesOutgrowItsRecords) {
  test::TempDir dir;
  const std::string path = dir / "job-records";
  std::string error;
  JobRecords records;
  ASSERT_TRUE(records.load(path, error)) << error;
  JobRecord a = made("alice", 1);
  ASSERT_TRUE(records.add(a, error)) << error;
  for (std::size_t i = 0; i < kRecordLogSlack; ++i) ASSERT_TRUE(records.mark_deleted(a.key, "alice", error)) << error;
  EXPECT_EQ(test::line_count(path), kRecordLogSlack + 1) << "made short too soon";
  ASSERT_TRUE(records.mark_deleted(a.key, "alice", error)) << error;
  EXPECT_EQ(test::line_count(path), 1u) << "not made short once its lines outgrew its records";
  JobRecord b = made("bob", 2);
  ASSERT_TRUE(records.add(b, error)) << error;
  EXPECT_EQ(test::line_count(path), 2u) << "one line per record once made short";
  JobRecords again;
  ASSERT_TRUE(again.load(path, error)) << error;
  ASSERT_TRUE(again.find(a.key));
  EXPECT_TRUE(again.find(a.key)->deleted);
  EXPECT_TRUE(again.find(b.key));

  // A long log written before is made short when it is read.
  test::write_file(path, test::read_file(path) + std::string(kRecordLogSlack + 1, '\n'));
  JobRecords third;
  ASSERT_TRUE(third.load(path, error)) << error;
  EXPECT_EQ(test::line_count(path), 2u);
}

// An account at its share adds a record with every job and drops its
// oldest: one line each time, not the whole file again; read back, the
// file gives the records kept in memory.
TEST(RecordLog, AnOwnerAtItsShareAddsALineNotTheWholeFile) {
  test::TempDir dir;
  const std::string path = dir / "job-records";
  std::string error;
  const RecordShares shares{50, 5, 1000};
  JobRecords records(shares);
  ASSERT_TRUE(records.load(path, error)) << error;
  int job = 0;
  for (; job < 50; ++job) {
    JobRecord r = made("alice", job + 1);
    ASSERT_TRUE(records.add(r, error)) << error;
  }
  const ino_t file = inode_of(path);
  const int last = 50 + static_cast<int>(kRecordLogSlack);
  for (; job < last; ++job) {
    JobRecord r = made("alice", job + 1);
    ASSERT_TRUE(records.add(r, error)) << error;
  }
  EXPECT_EQ(inode_of(path), file) << "the file was rewritten while the account was at its share";
  EXPECT_EQ(test::line_count(path), static_cast<std::size_t>(last));
  const auto kept = [&](const JobRecords& r) {
    const std::vector<JobRecord> alice = r.of_user("alice");
    return alice.size() == 50 && alice.front().job_id == last && alice.back().job_id == last - 49;
  };
  EXPECT_TRUE(kept(records));
  JobRecords again(shares);
  ASSERT_TRUE(again.load(path, error)) << error;
  EXPECT_TRUE(kept(again)) << "read back, the file does not give the records kept";

  // One line more than the slack: made short, to the records kept.
  JobRecord r = made("alice", ++job);
  ASSERT_TRUE(records.add(r, error)) << error;
  EXPECT_EQ(test::line_count(path), 50u);
}

}  // namespace
}  // namespace vellumix::printer_app
