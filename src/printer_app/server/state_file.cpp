/*
 * Repairs the text of a saved state, judges whether a saved text is complete, and names the place
 * for one that is set aside. clean_state works on single "Job" lines and passes all others
 * through, while is_whole_state only counts the lines that mark the structure and changes nothing.
 * The functions share no state, and none of them touches a file: the caller reads, writes and
 * renames.
 */
#include "printer_app/server/state_file.h"

#include <cups/cups.h>
#include <strings.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <string_view>

#include "base/text_lines.h"
#include "printer_app/server/state_job_line.h"

namespace vellumix::printer_app {
namespace {

constexpr int kProcessing = 5;  // IPP_JSTATE_PROCESSING
constexpr int kStopped = 6;     // IPP_JSTATE_STOPPED
constexpr int kAborted = 8;     // IPP_JSTATE_ABORTED

}  // namespace

CleanedState clean_state(const std::string& text) {
  CleanedState out;
  std::set<long> ids;
  int number = 0;
  TextLines lines(text);
  for (std::string_view read; lines.next(read);) {
    const bool whole = lines.whole();
    std::string line(read);
    ++number;
    // PAPPL splits a line at its first space.
    const std::size_t space = line.find(' ');
    // The key must be exactly three letters, in upper or lower case: "job id=..." is taken as a
    // job, "Jobs 5" is copied as it is.
    if (space == std::string::npos || strncasecmp(line.c_str(), "Job", 3) != 0 || space != 3) {
      out.text += line;
      out.text += '\n';
      continue;
    }
    JobEntry options(line.c_str() + space + 1);
    const char* id = options.get("id");
    // A missing id, one that is not a number and one below 1 all end up as "id" missing below.
    const long id_value = id != nullptr ? std::strtol(id, nullptr, 10) : 0;
    std::string missing;
    if (id_value <= 0) missing = "id";
    else if (options.get("name") == nullptr) missing = "name";
    else if (options.get("username") == nullptr) missing = "username";
    else if (options.get("format") == nullptr) missing = "format";
    const std::string which = id_value > 0 ? "job " + std::to_string(id_value) : "a job";
    // Tested before the missing fields, because a line cut short often lacks its last ones, and
    // the note should tell the real cause.
    if (!whole) {
      out.notes.push_back("State file line " + std::to_string(number) + ": " + which +
                          " entry cut short; dropped.");
      out.changed = true;
      continue;
    }
    if (!missing.empty()) {
      out.notes.push_back("State file line " + std::to_string(number) + ": " + which + " without " + missing +
                          "; dropped.");
      out.changed = true;
      continue;
    }
    // An entry claims its id only after it has passed the checks above, so one dropped for a
    // missing name does not push out a later good entry with the same id.
    if (!ids.insert(id_value).second) {
      out.notes.push_back("State file line " + std::to_string(number) + ": job " + std::to_string(id_value) +
                          " a second time; dropped.");
      out.changed = true;
      continue;
    }
    const char* state = options.get("state");
    const long state_value = state != nullptr ? std::strtol(state, nullptr, 10) : 0;
    if (state_value == kProcessing || state_value == kStopped) {
      options.set("state", std::to_string(kAborted));
      // A completion time already saved is kept; the current time only fills a gap.
      if (options.get("completed") == nullptr) options.set("completed", std::to_string(static_cast<long>(std::time(nullptr))));
      // The line is rebuilt only for a job that changes; other kept jobs go out with their text
      // untouched.
      line = options.line();
      out.notes.push_back("Job " + std::to_string(id_value) +
                          " was being delivered when the application stopped; it is kept as aborted.");
      out.changed = true;
    }
    out.text += line;
    out.text += '\n';
  }
  return out;
}

bool is_whole_state(const std::string& text, std::size_t printers) {
  // A last line without its newline means the text stops in the middle of a line.
  if (text.empty() || text.back() != '\n') return false;
  bool uuid = false;
  std::size_t opened = 0;
  std::size_t closed = 0;
  TextLines lines(text);
  for (std::string_view line; lines.next(line);) {
    if (line.starts_with("UUID ")) uuid = true;
    else if (line.starts_with("<Printer ")) ++opened;
    else if (line == "</Printer>") ++closed;
  }
  // The system's own lines end with its UUID; each printer's block with
  // its closing line.
  return uuid && opened == closed && closed == printers;
}

// The time is in UTC to the second: now = 0 gives path + ".broken-19700101T000000Z". Two calls
// within one second give the same name.
std::string set_aside_name(const std::string& path, long now) {
  char when[32];
  const std::time_t t = now;
  std::tm utc {};
  ::gmtime_r(&t, &utc);
  std::strftime(when, sizeof when, "%Y%m%dT%H%M%SZ", &utc);
  return path + ".broken-" + when;
}

}  // namespace vellumix::printer_app
