// The saved state brought up to what happened after it was saved: jobs
// the ledger knows but the state lacks, and jobs whose delivery was
// recorded after the state saw them unfinished.
#include "printer_app/server/state_recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "common/test_helpers.h"

namespace vellumix::printer_app {
namespace {

constexpr char kHead[] = "UUID urn:uuid:1\nNextPrinterID 3\n<Printer name=\"PDF\" id=\"1\" driver=\"vellumix\">\n";

std::string saved_job(int id, int state) {
  return "Job id=\"" + std::to_string(id) + "\" name=\"j" + std::to_string(id) + "\" username=\"alice\" " +
         "format=\"application/pdf\" state=\"" + std::to_string(state) + "\" created=\"50\"\n";
}

struct Fixture {
  test::TempDir dir;
  JobLedger ledger;
  std::map<int, DeliveredJob> records;  // of printer PDF
  DeliveryLookup lookup = [this](const std::string& printer, int id, std::time_t since) -> std::optional<DeliveredJob> {
    const auto it = records.find(id);
    if (printer != "PDF" || it == records.end() || it->second.time < since) return std::nullopt;
    return it->second;
  };
  Fixture() {
    std::string error;
    EXPECT_TRUE(ledger.open(dir / "job-ledger", error)) << error;
  }
  void note(int printer, int id) {
    std::string error;
    EXPECT_TRUE(ledger.note({printer, id, 60, "bob", "late " + std::to_string(id)}, error)) << error;
  }
};

TEST(StateRecovery, AStateThatMissedNothingStaysAsItIs) {
  Fixture f;
  for (int id = 1; id <= 2; ++id) f.note(1, id);
  const std::string text = std::string(kHead) + "NextJobId 3\n" + saved_job(1, 9) + saved_job(2, 3) + "</Printer>\n";
  const RecoveredState out = recover_state(text, f.ledger, f.lookup, 1000);
  EXPECT_FALSE(out.changed);
  EXPECT_EQ(out.text, text);
  EXPECT_TRUE(out.notes.empty());
}

TEST(StateRecovery, WhatCameAfterTheSaveIsPutIn) {
  Fixture f;
  for (int id = 1; id <= 7; ++id) f.note(1, id);
  f.note(2, 1);  // another printer's job 1 is not this printer's
  f.records[4] = {true, 3, 70};   // saved in delivery, published since
  f.records[3] = {true, 2, 40};   // a record older than the job: another job's
  f.records[6] = {false, 0, 80};  // came after the save, recorded without a PDF
  f.records[7] = {true, 1, 90};   // came after the save, published
  // Job 2 left the saved history: below the saved next id, not put back.
  const std::string text = std::string(kHead) + "NextJobId 5\n" + saved_job(1, 9) + saved_job(3, 5) +
                           saved_job(4, 5) + "</Printer>\n";
  const RecoveredState out = recover_state(text, f.ledger, f.lookup, 1000);
  EXPECT_TRUE(out.changed);
  const auto has = [&](const std::string& part) { return out.text.find(part) != std::string::npos; };
  EXPECT_TRUE(has("NextJobId 8\n")) << out.text;
  EXPECT_FALSE(has("id=\"2\"")) << out.text;
  EXPECT_TRUE(has(saved_job(3, 5))) << "unrecorded: left for the state's own checks\n" << out.text;
  // libcups keeps a line's fields in name order.
  EXPECT_TRUE(has("Job completed=\"70\" created=\"50\" format=\"application/pdf\" id=\"4\" imcompleted=\"3\" "
                  "name=\"j4\" state=\"9\" state_reasons=\"512\" username=\"alice\"\n"))
      << out.text;
  EXPECT_TRUE(has("Job completed=\"1000\" created=\"60\" format=\"application/octet-stream\" id=\"5\" "
                  "name=\"late 5\" state=\"8\" state_reasons=\"1\" username=\"bob\"\n"))
      << out.text;
  EXPECT_TRUE(has("Job completed=\"80\" created=\"60\" format=\"application/octet-stream\" id=\"6\" "
                  "name=\"late 6\" state=\"8\" state_reasons=\"1\" username=\"bob\"\n"))
      << out.text;
  EXPECT_TRUE(has("Job completed=\"90\" created=\"60\" format=\"application/octet-stream\" id=\"7\" "
                  "imcompleted=\"1\" name=\"late 7\" state=\"9\" state_reasons=\"512\" username=\"bob\"\n"))
      << out.text;
  EXPECT_LT(out.text.find("id=\"7\""), out.text.find("</Printer>"));
  EXPECT_EQ(out.notes.size(), 4u);
}

// Only a job put back with nothing recorded of it is listed as aborted,
// under its own printer's name.
TEST(StateRecovery, ListsTheJobsItKeptAbortedWithoutARecord) {
  struct Case {
    const char* what;
    int id;
    std::optional<DeliveredJob> record;
    bool aborted;
  };
  const Case cases[] = {
      {"came after the save, nothing recorded", 5, std::nullopt, true},
      {"came after the save, recorded without a PDF", 6, DeliveredJob{false, 0, 80}, false},
      {"came after the save, published", 7, DeliveredJob{true, 1, 90}, false},
      {"came after the save, only an older job's record", 8, DeliveredJob{true, 1, 40}, true},
      {"saved waiting, nothing recorded", 3, std::nullopt, false},
      {"saved in delivery, nothing recorded", 4, std::nullopt, true},
      {"saved in delivery, recorded", 9, DeliveredJob{false, 0, 70}, false},
      {"left the saved history", 2, std::nullopt, false},
  };
  Fixture f;
  for (int id = 1; id <= 8; ++id) f.note(1, id);
  f.note(2, 1);
  for (const Case& c : cases) {
    if (c.record) f.records[c.id] = *c.record;
  }
  const std::string text = std::string(kHead) + "NextJobId 5\n" + saved_job(1, 9) + saved_job(3, 3) +
                           saved_job(4, 5) + saved_job(9, 6) +
                           "</Printer>\n<Printer name=\"Other\" id=\"2\" driver=\"vellumix\">\nNextJobId 1\n"
                           "</Printer>\n";
  const RecoveredState out = recover_state(text, f.ledger, f.lookup, 1000);
  for (const Case& c : cases) {
    const auto it = std::find_if(out.aborted.begin(), out.aborted.end(),
                                 [&](const AbortedJob& job) { return job.printer == "PDF" && job.job_id == c.id; });
    EXPECT_EQ(it != out.aborted.end(), c.aborted) << c.what;
    // Saved jobs (below the saved next id 5) as saved, the others as noted.
    const AbortedJob expected = c.id < 5 ? AbortedJob{"PDF", c.id, "alice", "j" + std::to_string(c.id), 50}
                                         : AbortedJob{"PDF", c.id, "bob", "late " + std::to_string(c.id), 60};
    if (c.aborted && it != out.aborted.end()) {
      EXPECT_EQ(*it, expected) << c.what;
    }
  }
  const auto other = std::count(out.aborted.begin(), out.aborted.end(), AbortedJob{"Other", 1, "bob", "late 1", 60});
  EXPECT_EQ(other, 1) << "the other printer's job, under that printer's name";
  EXPECT_EQ(out.aborted.size(), 4u);
}

TEST(StateRecovery, APrinterWithoutANextIdGetsOne) {
  Fixture f;
  f.note(1, 1);
  const RecoveredState out = recover_state(std::string(kHead) + "</Printer>\n", f.ledger, f.lookup, 1000);
  EXPECT_NE(out.text.find("NextJobId 2\nJob completed="), std::string::npos) << out.text;
}

}  // namespace
}  // namespace vellumix::printer_app
