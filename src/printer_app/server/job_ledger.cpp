/*
 * Keeps a text file of handed-out job ids in step with a copy in memory, both under one mutex.
 * Opening the file fills the job list and each printer's next id, a new job is added to both, and
 * dropping old jobs rewrites the file from memory. Jobs stay in the order they were noted, which
 * lets a plain count serve as a mark.
 */
#include "printer_app/server/job_ledger.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "base/line_fields.h"

namespace vellumix::printer_app {
namespace {

// Takes the whole field or nothing: "12x" stops the parse before the end and "-3" comes out below
// zero, so both are refused, as is a value too large for T.
template <typename T>
bool number(std::string_view text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

void raise_next(std::vector<std::pair<int, int>>& next, int printer_id, int id) {
  for (auto& [printer, value] : next) {
    if (printer != printer_id) continue;
    value = std::max(value, id);
    return;
  }
  next.emplace_back(printer_id, id);
}

}  // namespace

std::string ledger_line(const LedgerJob& job) {
  return "job " + std::to_string(job.printer_id) + " " + std::to_string(job.job_id) + " " +
         std::to_string(static_cast<long long>(job.created)) + " " + text_field(job.user) + " " + text_field(job.name);
}

std::string ledger_next_line(int printer_id, int next_id) {
  return "next " + std::to_string(printer_id) + " " + std::to_string(next_id);
}

bool JobLedger::open(const std::string& path, std::string& error) {
  std::lock_guard lock(mutex_);
  jobs_.clear();
  next_.clear();
  std::vector<std::string> lines;
  if (!file_.open(path, lines, error)) return false;
  for (const std::string& line : lines) {
    const std::vector<std::string_view> f = line_fields(line);
    int printer = 0, id = 0;
    if (f.size() == 3 && f[0] == "next" && number(f[1], printer) && number(f[2], id)) {
      raise_next(next_, printer, id);
      continue;
    }
    long long created = 0;
    if (f.size() != 6 || f[0] != "job" || !number(f[1], printer) || !number(f[2], id) || !number(f[3], created))
      continue;
    std::optional<std::string> user = field_text(f[4]);
    std::optional<std::string> name = field_text(f[5]);
    if (!user || !name) continue;
    jobs_.push_back({printer, id, static_cast<std::time_t>(created), std::move(*user), std::move(*name)});
    // With "next 1 12" already read, job 7 of printer 1 offers 8 and the value stays 12, so the
    // order of the lines does not matter.
    raise_next(next_, printer, id + 1);
  }
  return true;
}

std::vector<LedgerJob> JobLedger::jobs() const {
  std::lock_guard lock(mutex_);
  return jobs_;
}

int JobLedger::next_id(int printer_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& [printer, value] : next_) {
    if (printer == printer_id) return value;
  }
  return 0;
}

bool JobLedger::note(const LedgerJob& job, std::string& error) {
  const std::string line = ledger_line(job);
  std::lock_guard lock(mutex_);
  // The file comes first: when the append fails, memory stays as it was.
  if (!file_.append(line, error)) return false;
  jobs_.push_back(job);
  raise_next(next_, job.printer_id, job.job_id + 1);
  return true;
}

std::size_t JobLedger::mark() const {
  std::lock_guard lock(mutex_);
  return forgotten_ + jobs_.size();
}

bool JobLedger::forget_before(std::size_t mark, std::size_t min_dropped, std::string& error) {
  std::lock_guard lock(mutex_);
  // With 320 jobs noted, none dropped yet and a mark of 300, the oldest 300 go and 20 stay; the
  // same mark given again then yields 0.
  const std::size_t drop = std::min(mark > forgotten_ ? mark - forgotten_ : 0, jobs_.size());
  if (drop == 0 || drop < min_dropped) return true;
  jobs_.erase(jobs_.begin(), jobs_.begin() + static_cast<std::ptrdiff_t>(drop));
  forgotten_ += drop;
  return rewrite_locked(error);
}

bool JobLedger::rewrite_locked(std::string& error) {
  std::vector<std::string> lines;
  // Once a job's line is gone, only this line still tells how far its printer's ids went.
  for (const auto& [printer, value] : next_) lines.push_back(ledger_next_line(printer, value));
  for (const LedgerJob& job : jobs_) lines.push_back(ledger_line(job));
  return file_.rewrite(lines, error);
}

}  // namespace vellumix::printer_app
