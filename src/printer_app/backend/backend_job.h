#pragma once

// One job for the backend, described the way the CUPS scheduler starts a
// backend: six arguments and an environment of its own.
#include <string>
#include <vector>

namespace vellumix::printer_app {

struct BackendJob {
  std::string backend;     // the executable
  std::string device_uri;  // "vellumix:/" or "vellumix:/NAME"
  std::string printer;     // the application's printer name
  int printer_id = 0;      // PAPPL's id of that printer
  int job_id = 0;          // the job's number on that printer
  std::string user;
  std::string title;
  int copies = 1;
  std::string options;        // "key=value key=value"
  std::string document;       // the document file
  std::string content_type;   // the document's own format
  std::string final_content_type;  // what the backend gets
  std::vector<std::string> extra_environment;  // the test build's own, "NAME=value"
  std::string report_file;    // where the backend's report is kept; empty: a pipe
};

// argv: device URI, job id, user, title, copies, options, document, as
// backend_interface/job_invocation.h writes them.
std::vector<std::string> backend_arguments(const BackendJob& job);

// The job id the backend gets: "PRINTER.JOB", the printer's id, a dot and
// the job's number. PAPPL numbers each printer's jobs from 1, as the CUPS
// scheduler numbers its own: the dot keeps the job's labels and default
// titles apart from those of the scheduler's jobs, which never have one,
// and the printer's id from those of another printer.
std::string backend_job_number(int printer_id, int job_id);

// The whole environment: no PPD, and nothing of the application's own.
std::vector<std::string> backend_environment(const BackendJob& job);

// The backend to run: override when given (VELLUMIX_APP_BACKEND), else the
// "vellumix" next to self_dir when it is an executable file, else installed.
std::string choose_backend(const std::string& override_path, const std::string& self_dir,
                           const std::string& installed);

// One option for the options argument, quoted where cupsParseOptions needs
// it; an empty string for a name that is not a plain word.
std::string backend_option(const std::string& name, const std::string& value);

// The text after "ERROR: " when line is such a line (no line end), else "".
std::string backend_error_text(const std::string& line);

}  // namespace vellumix::printer_app

namespace vellumix::printer_app {

// "vellumix:/" or "vellumix:/NAME", NAME of letters, digits, ".", "_" and
// "-" not starting with "." (it names the backend's configuration file).
bool is_vellumix_device_uri(const std::string& uri);

}  // namespace vellumix::printer_app
