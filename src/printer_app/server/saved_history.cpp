/*
 * Copies a saved state line by line and leaves out the finished jobs beyond each printer's limit.
 * The limit and the counts belong to one printer's block: its opening line resets them, its
 * "MaxCompletedJobs" line sets the limit, and its closing line turns the count of dropped jobs
 * into a note.
 */
#include "printer_app/server/saved_history.h"

#include <cstdlib>
#include <string_view>

#include "base/text_lines.h"

namespace vellumix::printer_app {
namespace {

constexpr long kFirstFinishedState = 7;  // IPP_JSTATE_CANCELED, ABORTED, COMPLETED after it

// The value of name="..." in a job line, as PAPPL writes it; empty if none.
std::string_view job_value(std::string_view line, std::string_view name) {
  // The leading space keeps "name" from matching inside "username".
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + key.size();
  const std::size_t end = line.find('"', start);
  return end == std::string_view::npos ? std::string_view() : line.substr(start, end - start);
}

bool is_finished_job(std::string_view line) {
  if (!line.starts_with("Job ")) return false;
  const std::string state(job_value(line, "state"));
  // A job without a state gives an empty string, which strtol reads as 0, so it counts as
  // unfinished and is kept.
  return std::strtol(state.c_str(), nullptr, 10) >= kFirstFinishedState;
}

}  // namespace

TrimmedHistory trim_saved_history(const std::string& text) {
  TrimmedHistory out;
  long limit = 0;
  long kept = 0;
  long dropped = 0;
  std::string printer;
  TextLines lines(text);
  for (std::string_view line; lines.next(line);) {
    if (line.starts_with("<Printer ")) {
      limit = kept = dropped = 0;
      printer = std::string(job_value(line, "name"));
    } else if (line.starts_with("MaxCompletedJobs ")) {
      limit = std::strtol(std::string(line.substr(17)).c_str(), nullptr, 10);
    } else if (line == "</Printer>" && dropped > 0) {
      out.notes.push_back("Printer " + printer + ": " + std::to_string(dropped) +
                          " finished jobs beyond its history of " + std::to_string(limit) + " dropped.");
    } else if (limit > 0 && is_finished_job(line) && ++kept > limit) {
      // With a limit of 2 and jobs in states 9, 3, 8, 7, the 9 and the 8 use up the limit, the 3
      // is not counted, and the 7 is dropped.
      ++dropped;
      out.changed = true;
      continue;
    }
    out.text += line;
    if (lines.whole()) out.text += '\n';
  }
  return out;
}

}  // namespace vellumix::printer_app
