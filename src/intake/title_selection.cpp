/*
 * Settles one title from two candidates and leaves it in the caller's buffer. The preferred
 * candidate is sanitized first, and the other is tried only when nothing usable is left of it. The
 * label step comes last: it adds the job number or, finding the buffer empty, writes a default
 * that contains it. An empty buffer is thus the signal for "no title" between the steps.
 */
#include "intake/title_selection.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/option_table.h"
#include "intake/title_sanitizer.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

// The scheduler's stand-ins for "no title" on each side.
constexpr const char kNoCmdlineTitle[] = "(stdin)";
constexpr const char kNoPsTitle[] = "((stdin))";

// Sanitizes in place and says whether a usable stem is left. A stem of dots
// only would name the output directory itself or its parent (or a hidden
// dot-file) once the extension is empty, so it counts as no title.
bool sanitize_to_stem(char* title) {
  if (sanitize_title(title) == 0) return false;
  if (title[std::strspn(title, ".")] == '\0') {
    // Emptied, not merely refused: add_label looks only at the first byte to tell whether there is
    // a title.
    title[0] = '\0';
    return false;
  }
  return true;
}

void copy_text(char* dest, const char* src) {
  std::snprintf(dest, kTextBufferSize, "%s", src);
}

void add_label(char* title, const char* job_number) {
  // Built in a second buffer because title is also a source, and snprintf must not read what it
  // overwrites. Job "42" with title "report" gives "job_42-report" for label 1 and "report-job_42"
  // for label 2.
  char labelled[kTextBufferSize];
  const int label = option_int(Opt::Label);
  if (title[0] != '\0') {
    if (label == 1) {
      std::snprintf(labelled, sizeof labelled, "job_%s-%s", job_number, title);
    } else if (label == 2) {
      std::snprintf(labelled, sizeof labelled, "%s-job_%s", title, job_number);
    } else {
      copy_text(labelled, title);
    }
    copy_text(title, labelled);
    write_log(LOG_DEBUG, "title successfully retrieved: %s", title);
    return;
  }
  // The default names the job even when no label is set; the option only decides on which side the
  // number stands.
  if (label == 2) {
    std::snprintf(title, kTextBufferSize, "untitled_document-job_%s", job_number);
  } else {
    std::snprintf(title, kTextBufferSize, "job_%s-untitled_document", job_number);
  }
  write_log(LOG_DEBUG, "no title found - using default value: %s", title);
}

}  // namespace

void select_title(char* title, const char* cmdline_title, const char* job_number) {
  char candidate[kTextBufferSize] = "";
  if (cmdline_title != nullptr && std::strcmp(cmdline_title, kNoCmdlineTitle) != 0) {
    copy_text(candidate, cmdline_title);
  }
  // Compared before sanitizing, which would replace the parentheses and leave a stem that looks
  // like a real title.
  if (std::strcmp(title, kNoPsTitle) == 0) title[0] = '\0';

  if (option_int(Opt::TitlePref) == 1) {
    write_log(LOG_DEBUG, "trying to use commandline title: %s", candidate);
    if (sanitize_to_stem(candidate)) {
      copy_text(title, candidate);
    } else {
      write_log(LOG_DEBUG, "empty commandline title, using PS title: %s", title);
      if (!sanitize_to_stem(title)) write_log(LOG_DEBUG, "empty PS title");
    }
  } else {
    write_log(LOG_DEBUG, "trying to use PS title: %s", title);
    if (!sanitize_to_stem(title)) {
      write_log(LOG_DEBUG, "empty PS title, using commandline title: %s", candidate);
      if (sanitize_to_stem(candidate)) {
        copy_text(title, candidate);
      } else {
        write_log(LOG_DEBUG, "empty commandline title");
      }
    }
  }
  add_label(title, job_number);
}

void select_title(char* title, const char* cmdline_title, int job_id) {
  select_title(title, cmdline_title, std::to_string(job_id).c_str());
}

}  // namespace vellumix
