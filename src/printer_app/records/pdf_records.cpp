/*
 * Keeps job records in memory, oldest first, and mirrors changes to a line log. A record becomes
 * one tab-separated line and is parsed back when the log is loaded; a deletion is a later line
 * that sets a flag on a record already read. Adding and loading trim owners to their shares, and a
 * log that has grown too long is rewritten. One mutex guards the records and the log together, and
 * lookups return copies.
 */
#include "printer_app/records/pdf_records.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/atomic_file.h"
#include "base/file_text.h"
#include "base/percent_text.h"
#include "base/text_lines.h"
#include "base/unique_fd.h"

namespace vellumix::printer_app {
namespace {

constexpr char kVersion[] = "v1";

// The whole text must be the number: from_chars stops at the first character it cannot use, so
// "12x" fails the ptr test, and a value too large for T fails through ec.
template <typename T>
bool number(const std::string& text, T& out) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

// Empty fields are kept, so n tabs give n + 1 fields and a record without a title still has the
// count parse_record_line demands.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

bool plain_key(const std::string& key) {
  return key.size() == 32 && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::string JobRecord::file_name() const {
  const std::size_t slash = pdf.path.rfind('/');
  return slash == std::string::npos ? pdf.path : pdf.path.substr(slash + 1);
}

// The order of the fields is the file format: parse_record_line reads them by position, so a
// change here must be matched there. It splits at tabs before decoding, so no encoded field may
// contain one.
std::string record_line(const JobRecord& r) {
  std::string line = kVersion;
  auto add = [&line](const std::string& field) {
    line += '\t';
    line += percent_encode(field);
  };
  add(r.key);
  add(r.user);
  add(r.printer);
  add(std::to_string(r.job_id));
  add(r.title);
  add(std::to_string(static_cast<long long>(r.time)));
  add(r.made_pdf ? "1" : "0");
  add(r.reason);
  add(std::to_string(static_cast<unsigned long long>(r.pdf.device)));
  add(std::to_string(static_cast<unsigned long long>(r.pdf.inode)));
  add(std::to_string(static_cast<long long>(r.pdf.size)));
  add(std::to_string(static_cast<unsigned>(r.pdf.owner)));
  add(std::to_string(r.pdf.birth_ns));
  add(r.pdf.path);
  add(std::to_string(r.pages));
  add(r.deleted ? "1" : "0");
  return line;
}

std::optional<JobRecord> parse_record_line(const std::string& line) {
  const std::vector<std::string> raw = split_tabs(line);
  // The version plus the 16 fields record_line adds. f leaves the version out, so raw[4], the job
  // id, becomes f[3].
  if (raw.size() != 17 || raw[0] != kVersion) return std::nullopt;
  std::vector<std::string> f;
  for (std::size_t i = 1; i < raw.size(); ++i) {
    std::optional<std::string> value = percent_decode(raw[i]);
    if (!value) return std::nullopt;
    f.push_back(std::move(*value));
  }
  JobRecord r;
  long long time = 0, size = 0;
  unsigned long long device = 0, inode = 0;
  unsigned owner = 0;
  r.key = f[0];
  r.user = f[1];
  r.printer = f[2];
  r.title = f[4];
  r.reason = f[7];
  r.pdf.path = f[13];
  if (!plain_key(r.key) || !number(f[3], r.job_id) || !number(f[5], time) || (f[6] != "0" && f[6] != "1") ||
      !number(f[8], device) || !number(f[9], inode) || !number(f[10], size) || !number(f[11], owner) ||
      !number(f[12], r.pdf.birth_ns) || !number(f[14], r.pages) || (f[15] != "0" && f[15] != "1"))
    return std::nullopt;
  r.deleted = f[15] == "1";
  r.time = static_cast<std::time_t>(time);
  r.made_pdf = f[6] == "1";
  r.pdf.device = static_cast<dev_t>(device);
  r.pdf.inode = static_cast<ino_t>(inode);
  r.pdf.size = static_cast<off_t>(size);
  r.pdf.owner = static_cast<uid_t>(owner);
  if (r.made_pdf && (r.pdf.path.empty() || r.pdf.path[0] != '/')) return std::nullopt;
  return r;
}

std::string new_record_key() {
  unsigned char bytes[16];
  std::size_t have = 0;
  // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop runs
  // until all 16 are there; at two hex digits each they make the 32 characters plain_key demands.
  while (have < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + have, sizeof bytes - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::bad_alloc();  // no entropy at all: nothing sane to do
    have += static_cast<std::size_t>(got);
  }
  std::string key;
  for (const unsigned char b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    key += hex;
  }
  return key;
}

// Replays the log in file order, since a deletion line reaches only records read before it.
bool JobRecords::load(const std::string& path, std::string& error) {
  std::lock_guard lock(mutex_);
  records_.clear();
  std::vector<std::string> lines;
  if (!log_.open(path, lines, error)) return false;
  for (const std::string& line : lines) {
    // A line that does not parse is skipped, not the rest of the file.
    if (auto record = parse_record_line(line)) {
      records_.push_back(std::move(*record));
    } else if (auto key = parse_deleted_line(line)) {
      for (JobRecord& r : records_) {
        if (r.key == *key) r.deleted = true;
      }
    }
  }
  // A file kept under other bounds (an older version let anonymous jobs
  // fill all 5000) comes within the shares; a log long past its records
  // is made short.
  const bool trimmed = trim_locked();
  // With 1000 records the log may hold 1256 lines; one more brings the rewrite.
  if (trimmed || log_.size() > records_.size() + kRecordLogSlack) return compact_locked(error);
  return true;
}

// Needs mutex_ held. The owner pointers refer into records_, so the choice is complete before any
// record moves. The survivors then slide down in their old order, which keeps the oldest first: if
// 0 and 2 of four records go, 1 and 3 end at 0 and 1.
bool JobRecords::trim_locked() {
  std::vector<const std::string*> owners;
  owners.reserve(records_.size());
  for (const JobRecord& r : records_) owners.push_back(&r.user);
  const std::vector<bool> drop = records_beyond_shares(owners, shares_);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (drop[i]) continue;
    if (kept != i) records_[kept] = std::move(records_[i]);
    ++kept;
  }
  const bool trimmed = kept != records_.size();
  records_.resize(kept);
  return trimmed;
}

// Needs mutex_ held. Each record's line carries its deleted flag, so the rewritten log needs no
// deletion lines. Without a path there is no file to write, which counts as success.
bool JobRecords::compact_locked(std::string& error) {
  if (log_.path().empty()) return true;
  std::vector<std::string> lines;
  lines.reserve(records_.size());
  for (const JobRecord& r : records_) lines.push_back(record_line(r));
  return log_.rewrite(lines, error);
}

bool JobRecords::add(JobRecord& record, std::string& error) {
  record.key = new_record_key();
  std::lock_guard lock(mutex_);
  records_.push_back(record);
  // A record beyond its owner's share leaves memory now and the file at
  // the next rewrite: an owner at its share adds a record with every job,
  // and a rewrite for each would cost the whole file every time. Read
  // back meanwhile, the shares drop it again.
  trim_locked();
  if (log_.path().empty()) return true;
  if (!log_.append(record_line(record), error)) return false;
  if (log_.size() > records_.size() + kRecordLogSlack) return compact_locked(error);
  return true;
}

// Both key and user must match, so a key alone does not mark another account's record. When
// nothing matches, error is left as it was.
bool JobRecords::mark_deleted(const std::string& key, const std::string& user, std::string& error) {
  std::lock_guard lock(mutex_);
  const auto it =
      std::find_if(records_.begin(), records_.end(), [&](const JobRecord& r) { return r.key == key && r.user == user; });
  if (it == records_.end()) return false;
  it->deleted = true;
  if (log_.path().empty()) return true;
  if (!log_.append(deleted_line(key), error)) return false;
  if (log_.size() > records_.size() + kRecordLogSlack) return compact_locked(error);
  return true;
}

std::optional<JobRecord> JobRecords::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  for (const JobRecord& r : records_) {
    if (r.key == key) return r;
  }
  return std::nullopt;
}

// Walks back from the record added last; since keeps out an earlier job with the same printer and
// id.
std::optional<JobRecord> JobRecords::of_job(const std::string& printer, int job_id, std::time_t since) const {
  std::lock_guard lock(mutex_);
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->printer == printer && it->job_id == job_id && it->time >= since) return *it;
  }
  return std::nullopt;
}

std::vector<JobRecord> JobRecords::of_user(const std::string& user) const {
  std::vector<JobRecord> out;
  {
    std::lock_guard lock(mutex_);
    // Newest first also among records of the same second.
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
      if (it->user == user) out.push_back(*it);
    }
  }
  // The order of adding can differ from the order of time, say after the clock was set back. Being
  // stable, the sort leaves equal times in reversed order: A, B, C at 10, 20, 20 come out as C, B,
  // A.
  std::stable_sort(out.begin(), out.end(), [](const JobRecord& a, const JobRecord& b) { return a.time > b.time; });
  return out;
}

// Built at the first call with the default shares.
JobRecords& job_records() {
  static JobRecords records;
  return records;
}

}  // namespace vellumix::printer_app
