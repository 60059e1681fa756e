#pragma once

// A backend run's report kept in a file: a first line, written by the
// server before the backend starts, that names the job, then the report
// lines the backend wrote. The server that started the run removes the
// file once the job is recorded; one left behind by a killed server tells
// the next which PDF the job published after all.
#include <optional>
#include <string>

#include "backend_interface/published_report.h"

namespace vellumix::printer_app {

struct KeptReport {
  std::string printer;
  int job_id = 0;
  std::string user;
  std::string title;
  std::optional<PublishedFile> published;  // the last one the backend reported
};

// The folder of the state directory that holds them.
inline constexpr char kKeptReportFolder[] = "reports";

// "job PRINTER JOB USER TITLE", each field percent-encoded and never empty.
std::string kept_report_header(const std::string& printer, int job_id, const std::string& user,
                               const std::string& title);

// A kept file's text read back; nothing when its first line names no job.
std::optional<KeptReport> parse_kept_report(const std::string& text);

// The file's name in the reports directory for printer_id's job job_id.
std::string kept_report_name(int printer_id, int job_id);

}  // namespace vellumix::printer_app
