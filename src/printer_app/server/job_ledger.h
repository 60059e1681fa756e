#pragma once

// The jobs the server has handed an id to, each written down and flushed
// before the client hears of its id. PAPPL 1.3.1 keeps a printer's next
// job id only in its state file, saved some time after the job came: a
// kill in between gave the next job the same id again, and the job itself
// vanished from the state. This file survives the kill; the server starts
// past every id in it and knows each job that came after the last save.
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "base/line_log.h"

namespace vellumix::printer_app {

struct LedgerJob {
  int printer_id = 0;
  int job_id = 0;
  std::time_t created = 0;
  std::string user;
  std::string name;

  bool operator==(const LedgerJob&) const = default;
};

// One line of the file and back; nothing for a line that is not one.
std::string ledger_line(const LedgerJob& job);
std::string ledger_next_line(int printer_id, int next_id);

class JobLedger {
 public:
  // Reads path (absent: nothing handed out yet) and keeps it open to add
  // to. A last line cut short by a kill is no job: the file is rewritten
  // without it, so that the next line does not join it.
  bool open(const std::string& path, std::string& error);

  // The jobs written down since the file was last made short.
  std::vector<LedgerJob> jobs() const;
  // The first id of printer_id that no job was ever given (0: none known).
  int next_id(int printer_id) const;

  // Writes job down and flushes it to disk; false when it could not be.
  bool note(const LedgerJob& job, std::string& error);

  // How many jobs are written down now: jobs noted before a mark are in
  // any state saved after it was taken.
  std::size_t mark() const;
  // Rewrites the file without the jobs noted before mark (each printer's
  // next id stays), once they are at least min_dropped.
  bool forget_before(std::size_t mark, std::size_t min_dropped, std::string& error);

 private:
  bool rewrite_locked(std::string& error);

  mutable std::mutex mutex_;
  LineLog file_;
  std::vector<LedgerJob> jobs_;
  std::vector<std::pair<int, int>> next_;  // printer id, next id
  std::size_t forgotten_ = 0;              // jobs dropped by rewrites so far
};

}  // namespace vellumix::printer_app
