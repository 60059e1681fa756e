#pragma once

// What became of the jobs a kill caught, put into the saved state before
// PAPPL reads it. A job the client was given an id for but that came after
// the last save is missing from the state: it is added back from the job
// ledger. A job saved as waiting or in delivery whose backend published a
// PDF (or told why it made none) before the kill is shown as it ended,
// from its record, not as aborted.
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "printer_app/server/job_ledger.h"

namespace vellumix::printer_app {

struct DeliveredJob {
  bool made_pdf = false;
  int pages = 0;           // 0: not known
  std::time_t time = 0;    // when it was recorded
};

// The record of printer's job job_id made at or after since, if any.
using DeliveryLookup = std::function<std::optional<DeliveredJob>(const std::string& printer, int job_id,
                                                                 std::time_t since)>;

// A job that ends aborted because nothing recorded its delivery (put back
// from the ledger, or saved in delivery, which the state's own checks
// abort): its owner is told through a record of its own
// (aborted_job_records.h).
struct AbortedJob {
  std::string printer;  // the printer's name, as the records know it
  int job_id = 0;
  std::string user;
  std::string title;
  std::time_t created = 0;

  bool operator==(const AbortedJob&) const = default;
};

struct RecoveredState {
  std::string text;
  std::vector<std::string> notes;  // one line for each job changed or added
  std::vector<AbortedJob> aborted;
  bool changed = false;
};

// Each printer block of text gets: its NextJobId raised past every id the
// ledger knows; the ledger's jobs from that saved next id on that the
// block lacks (older ones were in the saved state and left its history),
// completed or aborted from their records, else aborted (and listed in
// aborted); and its jobs saved unfinished but recorded since, ended as
// recorded (those saved in delivery and not recorded are listed in
// aborted).
RecoveredState recover_state(const std::string& text, const JobLedger& ledger, const DeliveryLookup& delivered,
                             std::time_t now);

}  // namespace vellumix::printer_app
