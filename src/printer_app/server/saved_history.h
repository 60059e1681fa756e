#pragma once

// The saved job history within each printer's limit before PAPPL loads it:
// a state saved by a long-lived application, or before its history was
// bounded, may list thousands of finished jobs.
#include <string>
#include <vector>

namespace vellumix::printer_app {

struct TrimmedHistory {
  std::string text;
  std::vector<std::string> notes;  // one line for each printer trimmed
  bool changed = false;
};

// Keeps, in each printer's block, every job still to print and the newest
// finished jobs up to its "MaxCompletedJobs" (PAPPL writes a printer's jobs
// newest first); a limit of 0 or none keeps them all.
TrimmedHistory trim_saved_history(const std::string& text);

}  // namespace vellumix::printer_app
