#pragma once

// A job's document through the backend, run as the CUPS scheduler runs it,
// and the job's end made from the backend's.
#include <pappl/pappl.h>

#include <string>

namespace vellumix::printer_app {

// Runs the backend on document and turns its end into the job's state:
// true for done; false leaves the job aborted, or canceled when the
// backend asked for that (status 5) or the job was canceled meanwhile.
bool deliver(pappl_job_t* job, const std::string& document, const char* content_type, const char* final_type);

// A PDF of our own for one job, in the application's private spool: a
// name of its own for every start, which create_pdf_file makes with O_EXCL,
// that names the job's printer and number.
std::string made_pdf_path(pappl_job_t* job, const char* what);

// Fails the job: the message logged and kept as the job's. Always false,
// the result of the callback that fails.
bool fail_job(pappl_job_t* job, const std::string& message);

}  // namespace vellumix::printer_app
