#pragma once

// What each job of the application delivered: the PDF its backend run
// published (device, inode, size and path, as the backend reported them),
// or the reason it made none. Kept in the application's state directory
// as a log: each new record, and each PDF deleted, one flushed line added
// (record_log.h); rewritten whole (a new file renamed over the old) when
// the lines outgrow the records (the records that went beyond their
// owners' shares among those lines), so a change costs what it changed.
#include <sys/types.h>

#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "printer_app/backend/published_channel.h"
#include "printer_app/records/record_log.h"
#include "printer_app/records/record_shares.h"

namespace vellumix::printer_app {

struct JobRecord {
  std::string key;      // random; names the record in web requests
  std::string user;     // the job's owner as the backend got it
  std::string printer;
  int job_id = 0;
  std::string title;
  std::time_t time = 0;
  bool made_pdf = false;
  std::string reason;   // why there is no PDF
  PublishedFile pdf;    // when made_pdf
  int pages = 0;        // 0: not known
  bool deleted = false; // the owner deleted the PDF from the web page

  // The PDF's own name, the last part of its path.
  std::string file_name() const;
};

// One line of the records file, and back; nothing for a line that is not
// one (another version, a damaged file).
std::string record_line(const JobRecord& record);
std::optional<JobRecord> parse_record_line(const std::string& line);

class JobRecords {
 public:
  // Each owner's oldest records go first beyond its share.
  explicit JobRecords(RecordShares shares = {}) : shares_(shares) {}

  // Reads path (absent: no records) and keeps it as the place to save to.
  bool load(const std::string& path, std::string& error);
  // Adds record with a fresh key (set in record) and saves.
  bool add(JobRecord& record, std::string& error);
  // Marks the PDF of key's record deleted when it is user's; the job stays
  // on record. False when there is no such record.
  bool mark_deleted(const std::string& key, const std::string& user, std::string& error);
  std::optional<JobRecord> find(const std::string& key) const;
  // The newest record of printer's job job_id made at or after since.
  std::optional<JobRecord> of_job(const std::string& printer, int job_id, std::time_t since) const;
  // user's records, newest first.
  std::vector<JobRecord> of_user(const std::string& user) const;

 private:
  bool compact_locked(std::string& error);
  bool trim_locked();

  const RecordShares shares_;
  mutable std::mutex mutex_;
  RecordLog log_;
  std::vector<JobRecord> records_;
};

JobRecords& job_records();

// A key nobody can guess: 128 bits from the kernel, as hex.
std::string new_record_key();

}  // namespace vellumix::printer_app
