// A job the recovery kept as aborted is on its owner's records, with why,
// once however many starts read the same ledger.
#include "printer_app/server/aborted_job_records.h"

#include <gtest/gtest.h>

#include "common/test_helpers.h"

namespace vellumix::printer_app {
namespace {

constexpr char kState[] =
    "UUID urn:uuid:1\nNextPrinterID 2\n<Printer name=\"PDF\" id=\"1\" driver=\"vellumix\">\nNextJobId 2\n"
    "Job id=\"1\" name=\"j1\" username=\"alice\" format=\"application/pdf\" state=\"9\" created=\"50\"\n"
    "</Printer>\n";

struct Start {
  test::TempDir& dir;
  JobLedger ledger;
  JobRecords records;

  explicit Start(test::TempDir& d) : dir(d) {
    std::string error;
    EXPECT_TRUE(ledger.open(dir / "job-ledger", error)) << error;
    EXPECT_TRUE(records.load(dir / "job-records", error)) << error;
  }
  // What the server does with the saved state before PAPPL reads it.
  RecoveredState recover(const std::string& text, std::time_t now) {
    const DeliveryLookup lookup = [this](const std::string& printer, int id, std::time_t since) {
      const std::optional<JobRecord> r = records.of_job(printer, id, since);
      return r ? std::optional<DeliveredJob>(DeliveredJob{r->made_pdf, r->pages, r->time}) : std::nullopt;
    };
    RecoveredState out = recover_state(text, ledger, lookup, now);
    EXPECT_TRUE(record_aborted_jobs(out.aborted, records, now).empty());
    return out;
  }
};

TEST(AbortedJobRecords, TheJobIsRecordedAsNotDeliveredOnceAcrossStarts) {
  test::TempDir dir;
  std::string error;
  {
    Start first(dir);
    ASSERT_TRUE(first.ledger.note({1, 1, 50, "alice", "j1"}, error)) << error;
    ASSERT_TRUE(first.ledger.note({1, 2, 60, "bob", "late"}, error)) << error;
  }
  std::string saved_after_first;
  {
    Start first(dir);
    const RecoveredState out = first.recover(kState, 1000);
    ASSERT_EQ(out.aborted.size(), 1u);
    saved_after_first = out.text;
  }
  // Killed again before any save (the same state), or after one (the job
  // is in it); the records read back from the file each time.
  for (const std::string& state : {std::string(kState), saved_after_first}) {
    Start again(dir);
    const RecoveredState out = again.recover(state, 2000);
    EXPECT_TRUE(out.aborted.empty());
    EXPECT_TRUE(record_aborted_jobs({{"PDF", 2, "bob", "late", 60}}, again.records, 2000).empty());
    const std::vector<JobRecord> bobs = again.records.of_user("bob");
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(bobs[0].printer, "PDF");
    EXPECT_EQ(bobs[0].job_id, 2);
    EXPECT_EQ(bobs[0].title, "late");
    EXPECT_EQ(bobs[0].time, 1000);
    EXPECT_FALSE(bobs[0].made_pdf);
    EXPECT_EQ(bobs[0].reason, kStoppedBeforeDelivery);
    EXPECT_TRUE(again.records.of_user("alice").empty()) << "a job in the saved state is not recorded";
  }
}

}  // namespace
}  // namespace vellumix::printer_app
