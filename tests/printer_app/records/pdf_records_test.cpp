// The job records behind "Your PDFs": their lines, the file they are kept
// in, and whose they are.
#include "printer_app/records/pdf_records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/test_helpers.h"
#include "printer_app/core/app_context.h"

namespace vellumix::printer_app {
namespace {

// Builds a record whose text is hard to keep on one tab-separated line: it holds tabs, a line
// break and percent signs, and %41 would come back as A if it were decoded without having been
// encoded. The key is not set here; a caller sets it or lets JobRecords::add do so.
JobRecord pdf_record(const std::string& user, int job, std::time_t time) {
  JobRecord r;
  r.user = user;
  r.printer = "PDF";
  r.job_id = job;
  r.title = "Title\twith\ttabs\nand a line %41";
  r.time = time;
  r.made_pdf = true;
  // Inode and birth time follow the job number, so job 7 gets inode 1007 and two jobs never share
  // a file identity.
  r.pdf = {2049, static_cast<ino_t>(1000 + job), 4096, 1001, 1700000000000000000LL + job,
           "/home/" + user + "/PDF/100% sure\t.pdf"};
  r.pages = 3;
  return r;
}

TEST(RecordLine, RoundTripsEveryField) {
  JobRecord r = pdf_record("alice", 7, 1700000000);
  // This record does not pass through add, so it needs its key set by hand.
  r.key = new_record_key();
  const std::string line = record_line(r);
  // The file holds one record a line, so a raw line break from the title would split the record in
  // two.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const auto back = parse_record_line(line);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->key, r.key);
  EXPECT_EQ(back->title, r.title);
  EXPECT_EQ(back->pdf.path, r.pdf.path);
  EXPECT_EQ(back->pdf.inode, r.pdf.inode);
  EXPECT_EQ(back->pdf.birth_ns, r.pdf.birth_ns);
  EXPECT_EQ(back->pages, 3);
  // The name is the part of the path after its last slash, with the tab and the percent sign
  // restored.
  EXPECT_EQ(back->file_name(), "100% sure\t.pdf");
}

TEST(RecordLine, RefusesDamagedLines) {
  JobRecord r = pdf_record("alice", 7, 1700000000);
  r.key = new_record_key();
  const std::string line = record_line(r);
  EXPECT_FALSE(parse_record_line(line.substr(0, line.size() / 2)));
  // Only the mark at the start of the line differs here, so a line of another format is refused
  // even when its fields look right.
  EXPECT_FALSE(parse_record_line("v2" + line.substr(2)));
  EXPECT_FALSE(parse_record_line(line + "\textra"));
  std::string bad_key = line;
  // Offset 3 lies in the key, behind the two-character mark and one separator; dots may not stand
  // in a key.
  bad_key.replace(3, 2, "..");
  EXPECT_FALSE(parse_record_line(bad_key));
}

TEST(JobRecords, SavedWholeAndPrivateAndReadBack) {
  test::TempDir dir;
  const std::string path = dir / "job-records";
  std::string error;
  JobRecords records;
  ASSERT_TRUE(records.load(path, error)) << error;
  JobRecord a = pdf_record("alice", 1, 100), b = pdf_record("bob", 2, 200), c = pdf_record("alice", 3, 300);
  // add fills in each record's key, which the lookups below rely on, so the records are named
  // variables and not temporaries.
  ASSERT_TRUE(records.add(a, error) && records.add(b, error) && records.add(c, error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // No side file may stay behind next to the records once the adds are done.
  EXPECT_FALSE(test::exists(path + ".new"));

  // A damaged line in the middle costs that line, not the ones after it.
  std::string text = test::read_file(path);
  // Inserting behind the first line break puts the garbage between alice's job 1 and bob's job 2,
  // so records on both sides of it are tested.
  const std::size_t first_end = text.find('\n');
  text.insert(first_end + 1, "garbage\tline\n");
  test::write_file(path, text);
  // A fresh object knows nothing but what the file gives it.
  JobRecords again;
  ASSERT_TRUE(again.load(path, error)) << error;
  const std::vector<JobRecord> alice = again.of_user("alice");
  ASSERT_EQ(alice.size(), 2u);
  EXPECT_EQ(alice[0].job_id, 3);  // newest first
  EXPECT_EQ(alice[1].job_id, 1);
  EXPECT_EQ(again.of_user("bob").size(), 1u);

  // Only the owner's name marks a PDF deleted; the record stays.
  EXPECT_FALSE(again.mark_deleted(c.key, "bob", error));
  // The key was made by the first object and still fits here, because it is stored with the record
  // in the file.
  EXPECT_TRUE(again.mark_deleted(c.key, "alice", error)) << error;
  // Loading once more shows that the deletion mark reached the file and touched no record but c.
  JobRecords third;
  ASSERT_TRUE(third.load(path, error));
  EXPECT_TRUE(third.find(a.key));
  ASSERT_TRUE(third.find(c.key));
  EXPECT_TRUE(third.find(c.key)->deleted);
  EXPECT_FALSE(third.find(b.key)->deleted);
}

// Records of many jobs, oldest first, each added as a finished job adds it.
struct Batch {
  std::string owner;
  int jobs;
};
// What one owner must have left at the end of a case; the job numbers are the two ends of the
// newest-first list.
struct Kept {
  std::string owner;
  std::size_t records;
  int newest_job;  // of the owner's records kept
  int oldest_job;
};

// One counter numbers the jobs of all batches in a case. After alice's jobs 1 to 3 the flood gets
// 4 to 5203, and a share of 5000 keeps 204 to 5203. Anonymous jobs 6 to 5205 with a share of 500
// keep 4706 to 5205.
TEST(JobRecords, EachOwnerKeepsItsShare) {
  const std::string flooder = "mallory", anonymous = kAnonymousUser;
  const struct {
    const char* what;
    std::vector<Batch> batches;
    std::vector<Kept> kept;
  } cases[] = {
      {"one account's 5,200 jobs leave another's records",
       {{"alice", 3}, {flooder, 5200}},
       {{"alice", 3, 3, 1}, {flooder, 5000, 5203, 204}}},
      {"anonymous jobs keep their own share and leave the accounts' records",
       {{"alice", 3}, {"bob", 2}, {anonymous, 5200}},
       {{"alice", 3, 3, 1}, {"bob", 2, 5, 4}, {anonymous, 500, 5205, 4706}}},
      {"an account's later jobs are kept beside a flood",
       {{flooder, 5200}, {"alice", 2}},
       {{"alice", 2, 5202, 5201}, {flooder, 5000, 5200, 201}}},
  };
  for (const auto& c : cases) {
    JobRecords records;  // never saved: no file was loaded
    std::string error;
    int job = 0;
    for (const Batch& batch : c.batches) {
      for (int i = 0; i < batch.jobs; ++i) {
        ++job;
        // The time grows with the job number, so newest by time and highest by number are the same
        // record.
        JobRecord r = pdf_record(batch.owner, job, 1700000000 + job);
        ASSERT_TRUE(records.add(r, error)) << error;
      }
    }
    for (const Kept& kept : c.kept) {
      const std::vector<JobRecord> of_owner = records.of_user(kept.owner);
      EXPECT_EQ(of_owner.size(), kept.records) << c.what << ": " << kept.owner;
      // A wrong count has already been reported. Going on would compare the wrong ends, and
      // front() and back() are undefined on an empty list.
      if (of_owner.size() != kept.records || of_owner.empty()) continue;
      EXPECT_EQ(of_owner.front().job_id, kept.newest_job) << c.what << ": " << kept.owner;
      EXPECT_EQ(of_owner.back().job_id, kept.oldest_job) << c.what << ": " << kept.owner;
    }
  }
}

}  // namespace
}  // namespace vellumix::printer_app
