/*
 * Merges the job ledger and the delivery records into the text of a saved state. recover_state
 * copies the lines outside printer blocks and collects each complete block, which BlockRecovery
 * rewrites into the shared result along with its notes and aborted jobs. This has to run before
 * clean_state: that turns a job in state 5 or 6 into 8, and a job at 7 or above is no longer
 * looked up here, so its recorded delivery would be missed.
 */
#include "printer_app/server/state_recovery.h"

#include <set>
#include <string_view>

#include "base/text_lines.h"
#include "printer_app/server/state_job_line.h"

namespace vellumix::printer_app {
namespace {

constexpr long kProcessing = 5;  // IPP_JSTATE_PROCESSING
constexpr long kStopped = 6;     // IPP_JSTATE_STOPPED
constexpr long kCanceled = 7;   // IPP_JSTATE_CANCELED: from here on a job has ended
constexpr long kAborted = 8;    // IPP_JSTATE_ABORTED
constexpr long kCompleted = 9;  // IPP_JSTATE_COMPLETED
constexpr long kAbortedBySystem = 0x1;           // PAPPL_JREASON_ABORTED_BY_SYSTEM
constexpr long kCompletedSuccessfully = 0x200;   // PAPPL_JREASON_JOB_COMPLETED_SUCCESSFULLY
// The space at the end makes the prefix match the whole key. The view covers a complete literal,
// so its data() is null-terminated and can be used as a C string below.
constexpr std::string_view kNextJobId = "NextJobId ";

// Overwrites the state, its reasons and the completion time together, so that they agree. A page
// count of 0 means unknown, and then any "imcompleted" value the job has stays.
void end_as_recorded(JobEntry& job, const DeliveredJob& delivered) {
  job.set("state", std::to_string(delivered.made_pdf ? kCompleted : kAborted));
  job.set("state_reasons", std::to_string(delivered.made_pdf ? kCompletedSuccessfully : kAbortedBySystem));
  job.set("completed", std::to_string(static_cast<long long>(delivered.time)));
  if (delivered.pages > 0) job.set("imcompleted", std::to_string(delivered.pages));
}

// Holds references to the ledger, the lookup and the result, so all three must outlive it. One
// object serves all blocks of a text, and what it emits is appended to the result in call order.
class BlockRecovery {
 public:
  BlockRecovery(const JobLedger& ledger, const DeliveryLookup& delivered, std::time_t now, RecoveredState& out)
      : ledger_(ledger), delivered_(delivered), now_(now), out_(out) {}

  // lines: the block from "<Printer ...>" to "</Printer>", both included.
  void recover(const std::vector<std::string>& lines) {
    const std::string& head = lines.front();
    const std::size_t end = head.rfind('>');
    // The fields start after the 9 characters of "<Printer " and stop before the last ">", as a
    // quoted value may hold one too: in <Printer id="2"> that ">" is at 15, so 6 characters are
    // taken, id="2".
    const JobEntry printer(head.substr(9, end == std::string::npos || end < 9 ? std::string::npos : end - 9).c_str());
    const int printer_id = static_cast<int>(printer.number("id"));
    const char* name_value = printer.get("name");
    const std::string name = name_value != nullptr ? name_value : "";
    int saved_next = 0;
    std::set<long> ids;
    // A first pass only gathers the saved next id and the ids present, since both must be known in
    // full before the second pass writes the first line.
    for (const std::string& line : lines) {
      if (line.starts_with(kNextJobId)) saved_next = static_cast<int>(std::strtol(line.c_str() + kNextJobId.size(), nullptr, 10));
      if (line.starts_with("Job ")) ids.insert(JobEntry(line.c_str() + 4).number("id"));
    }
    // The larger value wins, so an id already given to a client is not given out again, and the
    // saved number never goes down.
    const int next = std::max(saved_next, ledger_.next_id(printer_id));
    bool wrote_next = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (line.starts_with(kNextJobId)) {
        emit(kNextJobId.data() + std::to_string(next), next != saved_next);
        wrote_next = true;
      } else if (line.starts_with("Job ")) {
        emit_saved_job(line, name);
      } else if (i + 1 == lines.size()) {
        // A block without a NextJobId line gets one before its closing line, unless neither source
        // knows an id.
        if (!wrote_next && next > 0) emit(kNextJobId.data() + std::to_string(next), true);
        for (const LedgerJob& job : ledger_.jobs()) {
          // With a saved next id of 12 and ledger jobs 10, 12 and 13, job 10 is passed over even
          // if the block lacks it, since the save already knew of it; 12 and 13 are added unless
          // present. Inserting the id also stops a second ledger entry for the same job. Without a
          // saved number the bound is 0, and every ledger job of this printer that the block lacks
          // is added.
          if (job.printer_id == printer_id && job.job_id >= saved_next && ids.insert(job.job_id).second)
            emit_unsaved_job(job, name);
        }
        emit(line, false);
      } else {
        emit(line, false);
      }
    }
  }

 private:
  void emit(const std::string& line, bool changed) {
    out_.text += line;
    out_.text += '\n';
    out_.changed = out_.changed || changed;
  }

  // Looks up a record only for a job that has not ended. The job's creation time goes with the id,
  // so that a record older than the job does not answer for it. With a record the line is rebuilt
  // as ended; without one it goes out unchanged, and only a job in state 5 or 6 is listed as
  // aborted, while a waiting job stays waiting.
  void emit_saved_job(const std::string& line, const std::string& printer) {
    JobEntry job(line.c_str() + 4);
    const long state = job.number("state");
    const int id = static_cast<int>(job.number("id"));
    const std::optional<DeliveredJob> record =
        state < kCanceled && id > 0 ? delivered_(printer, id, static_cast<std::time_t>(job.number("created")))
                                    : std::nullopt;
    if (!record) {
      // Made aborted by the state's own checks: nothing resumes a delivery.
      if (state == kProcessing || state == kStopped) {
        const char* user = job.get("username");
        const char* title = job.get("name");
        out_.aborted.push_back({printer, id, user != nullptr ? user : "", title != nullptr ? title : "",
                                static_cast<std::time_t>(job.number("created"))});
      }
      emit(line, false);
      return;
    }
    end_as_recorded(job, *record);
    out_.notes.push_back("Job " + std::to_string(id) + " was saved unfinished, but its delivery was recorded; it is " +
                         (record->made_pdf ? "completed." : "aborted, as recorded."));
    emit(job.line(), true);
  }

  // Builds a job line from nothing but the ledger's entry. The id, name, username and format are
  // set because clean_state drops an entry that lacks one of them.
  void emit_unsaved_job(const LedgerJob& entry, const std::string& printer) {
    JobEntry job;
    job.set("id", std::to_string(entry.job_id));
    job.set("name", entry.name);
    job.set("username", entry.user);
    // What the document was is not written down; the job no longer prints.
    job.set("format", "application/octet-stream");
    job.set("created", std::to_string(static_cast<long long>(entry.created)));
    const std::optional<DeliveredJob> record = delivered_(printer, entry.job_id, entry.created);
    if (record) {
      end_as_recorded(job, *record);
      out_.notes.push_back("Job " + std::to_string(entry.job_id) +
                           " came after the last saved state; its delivery was recorded and it is " +
                           (record->made_pdf ? "completed." : "aborted, as recorded."));
    } else {
      // No record exists, so the time of this recovery stands in as the completion time.
      job.set("state", std::to_string(kAborted));
      job.set("state_reasons", std::to_string(kAbortedBySystem));
      job.set("completed", std::to_string(static_cast<long long>(now_)));
      out_.notes.push_back("Job " + std::to_string(entry.job_id) +
                           " was accepted after the last saved state and the application stopped before it was "
                           "delivered; it is kept as aborted.");
      out_.aborted.push_back({printer, entry.job_id, entry.user, entry.name, entry.created});
    }
    emit(job.line(), true);
  }

  const JobLedger& ledger_;
  const DeliveryLookup& delivered_;
  const std::time_t now_;
  RecoveredState& out_;
};

}  // namespace

RecoveredState recover_state(const std::string& text, const JobLedger& ledger, const DeliveryLookup& delivered,
                             std::time_t now) {
  RecoveredState out;
  BlockRecovery recovery(ledger, delivered, now, out);
  std::vector<std::string> block;
  TextLines lines(text);
  for (std::string_view read; lines.next(read);) {
    std::string line(read);
    // A line cut short stays for the state's own checks to judge.
    if (!lines.whole()) {
      // The held lines go out first to keep the order of the text, and the block is cleared so
      // that the loop at the end does not write them again. The cut line gets no newline, so that
      // clean_state still sees it as cut short.
      for (const std::string& held : block) out.text += held + "\n";
      block.clear();
      out.text += line;
      break;
    }
    // Outside a block, lines are copied at once; from the "<Printer " line on they are held,
    // because a block can be rewritten only when it is complete.
    if (block.empty() && !line.starts_with("<Printer ")) {
      out.text += line + "\n";
      continue;
    }
    block.push_back(std::move(line));
    if (block.back() == "</Printer>") {
      recovery.recover(block);
      block.clear();
    }
  }
  // A block without its end is left as it was.
  for (const std::string& held : block) out.text += held + "\n";
  return out;
}

}  // namespace vellumix::printer_app
