/*
 * Turns a PAPPL job into one backend run, and the outcome of that run into the job's state.
 * deliver gathers user, title, copies and options into a BackendJob, passes it to run_backend with
 * callbacks for cancellation and log lines, and then sorts the outcome in a fixed order: not
 * started, canceled, done, failed. Only the last two reach record_delivery. made_pdf_path and
 * fail_job are helpers for the code that prepares a job's document.
 */
#include "printer_app/jobs/job_delivery.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <string>

#include "backend_interface/exit_status.h"
#include "printer_app/backend/backend_runner.h"
#include "printer_app/backend/kept_report.h"
#include "printer_app/core/app_context.h"
#include "printer_app/core/vendor_options.h"
#include "printer_app/jobs/job_delivery_record.h"
#include "printer_app/jobs/pappl_job_key.h"
#include "printer_app/jobs/remove_on_exit.h"

namespace vellumix::printer_app {
namespace {

// The options argument: the printer's own choices and the page options the
// job asked for, nothing else.
std::string job_options(pappl_job_t* job) {
  // Options are joined by single spaces, as in "page-ranges=1-3,5 orientation-requested=4". An
  // attribute that is absent, of the wrong type or outside the offered values is left out and does
  // not fail the job.
  std::string out;
  auto add = [&out](const std::string& option) {
    if (option.empty()) return;
    if (!out.empty()) out += ' ';
    out += option;
  };
  for (const VendorOption& option : vendor_options()) {
    ipp_attribute_t* attr = papplJobGetAttribute(job, option.attribute);
    if (attr == nullptr) continue;
    std::optional<std::string> value;
    if (!option.keywords.empty()) {
      // ippGetString gives null for a value that is not a string, which drops the option.
      const char* keyword = ippGetString(attr, 0, nullptr);
      if (keyword != nullptr) value = vendor_keyword_option(option, keyword);
    } else if (ippGetValueTag(attr) == IPP_TAG_INTEGER) {
      // The tag is tested first because ippGetInteger returns 0 for other types, and that 0 could
      // pass for a number the job asked for.
      value = vendor_integer_option(option, ippGetInteger(attr, 0));
    }
    if (value) add(*value);
  }
  if (ipp_attribute_t* ranges = papplJobGetAttribute(job, "page-ranges");
      ranges != nullptr && ippGetValueTag(ranges) == IPP_TAG_RANGE) {
    std::string text;
    // The ranges 1 to 3 and 5 to 5 become "1-3,5": a range of one page is written as a single
    // number.
    for (int i = 0; i < ippGetCount(ranges); ++i) {
      int upper = 0;
      const int lower = ippGetRange(ranges, i, &upper);
      if (!text.empty()) text += ',';
      text += std::to_string(lower);
      if (upper != lower) text += '-' + std::to_string(upper);
    }
    if (!text.empty()) add("page-ranges=" + text);
  }
  if (ipp_attribute_t* orientation = papplJobGetAttribute(job, "orientation-requested");
      orientation != nullptr && ippGetValueTag(orientation) == IPP_TAG_ENUM) {
    const int value = ippGetInteger(orientation, 0);
    // The accepted values are 3 to 6, the four real orientations; the IPP value for "none", 7,
    // lies outside and adds nothing.
    if (value >= IPP_ORIENT_PORTRAIT && value <= IPP_ORIENT_REVERSE_PORTRAIT)
      add("orientation-requested=" + std::to_string(value));
  }
  return out;
}

int job_copies(pappl_job_t* job) {
  ipp_attribute_t* copies = papplJobGetAttribute(job, "copies");
  if (copies == nullptr || ippGetValueTag(copies) != IPP_TAG_INTEGER) return 1;
  const int n = ippGetInteger(copies, 0);
  // A missing, mistyped or nonpositive count prints one copy.
  return n >= 1 ? n : 1;
}

// A job without a job-name is "Untitled" in PAPPL; as a file name that
// would make every such job replace the one before. Printer, job id and
// time keep them apart, also from the same user's CUPS jobs, whose ids
// run separately.
std::string job_title(pappl_job_t* job) {
  const char* title = papplJobGetName(job);
  // A real title is passed on unchanged, so two jobs with the same name keep the same title; only
  // unnamed jobs get a made-up one.
  if (title != nullptr && title[0] != '\0' && std::strcmp(title, "Untitled") != 0) return title;
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local);
  // Job 12 of printer "office" becomes "office-job12-" followed by the local date and time to the
  // second.
  return std::string(papplPrinterGetName(papplJobGetPrinter(job))) + "-job" + std::to_string(papplJobGetID(job)) +
         "-" + when;
}

}  // namespace

bool deliver(pappl_job_t* job, const std::string& document, const char* content_type, const char* final_type) {
  const AppContext& app = app_context();
  pappl_printer_t* printer = papplJobGetPrinter(job);
  BackendJob request;
  request.backend = app.backend;
  request.device_uri = papplPrinterGetDeviceURI(printer);
  request.printer = papplPrinterGetName(printer);
  // PAPPL numbers jobs separately for each printer, so both parts of the key are needed to tell
  // two jobs, and their report files, apart.
  const JobKey key = job_key(job);
  request.printer_id = key.printer;
  request.job_id = key.job;
  const char* user = papplJobGetUsername(job);
  // A null and an empty user name both count as anonymous.
  request.user = user != nullptr && user[0] != '\0' ? user : kAnonymousUser;
  request.title = job_title(job);
  request.copies = job_copies(job);
  request.options = job_options(job);
  request.document = document;
  request.content_type = content_type;
  request.final_content_type = final_type;
  request.extra_environment = app.backend_environment;
  // Kept until the job is recorded: a server killed before that leaves it
  // for the next to record the PDF from.
  request.report_file =
      app.paths.state_dir + "/" + kKeptReportFolder + "/" + kept_report_name(request.printer_id, request.job_id);
  // Lives until the function returns, so on each path below the report outlasts the call to
  // record_delivery.
  const RemoveOnExit report(request.report_file);

  log_job(job, PAPPL_LOGLEVEL_INFO, "Running %s as job %s for user \"%s\" with options \"%s\".",
          request.backend.c_str(), backend_job_number(request.printer_id, request.job_id).c_str(), request.user.c_str(),
          request.options.c_str());
  BackendWatch watch;
  // Lets the runner ask about cancellation while the backend is still at work; the result comes
  // back as outcome.canceled.
  watch.canceled = [job] { return papplJobIsCanceled(job); };
  watch.log = [job](const std::string& line) { log_job(job, PAPPL_LOGLEVEL_INFO, "backend: %s", line.c_str()); };
  // The page count below is passed as a difference because papplJobSetImpressionsCompleted adds
  // its argument: with 2 counted so far and 5 reported, it gets 3. A negative count means none was
  // reported and leaves PAPPL's number alone.
  const BackendOutcome outcome = run_backend(request, watch);
  // The pages of the PDF the backend made, the count the scheduler's page
  // accounting gets too, in place of whatever was counted on the way.
  if (outcome.pages >= 0) papplJobSetImpressionsCompleted(job, outcome.pages - papplJobGetImpressionsCompleted(job));

  // Tested first, as without a started process there is no exit status to judge. Nothing is
  // recorded for such a job.
  if (!outcome.started) {
    log_job(job, PAPPL_LOGLEVEL_ERROR, "%s", outcome.error.c_str());
    papplJobSetMessage(job, "%s", outcome.error.c_str());
    return false;
  }
  // Tested before the exit status, so that a backend stopped by the cancellation is not reported
  // as a failure.
  if (outcome.canceled) {
    log_job(job, PAPPL_LOGLEVEL_INFO, "Canceled while the backend ran.");
    return false;
  }
  if (outcome.exited && outcome.status == 0) {
    // A backend that succeeds can still leave a text, which becomes the job's message while the
    // job counts as done.
    if (!outcome.error.empty()) papplJobSetMessage(job, "%s", outcome.error.c_str());
    record_delivery(job, request, outcome, true, "");
    return true;
  }
  std::string message = outcome.error;
  if (message.empty()) {
    // The status field has two meanings: an exit status when exited is true, otherwise a signal
    // number. A status of 9 without an exit reads "ended by signal 9".
    message = outcome.exited ? "the backend failed with status " + std::to_string(outcome.status)
                             : "the backend ended by signal " + std::to_string(outcome.status);
  }
  log_job(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetMessage(job, "%s", message.c_str());
  record_delivery(job, request, outcome, false, message);
  // The exited test matters here, since a signal number could equal the cancel status. The job is
  // canceled last, when its message and record are already in place.
  if (outcome.exited && outcome.status == kCancelJobStatus) papplJobCancel(job);
  return false;
}

std::string made_pdf_path(pappl_job_t* job, const char* what) {
  // Shared by all job threads, hence atomic. The counter separates starts within one process and
  // the process id separates processes: printer 2, job 7, "image", process 4321 and the first call
  // give "vellumix-p2j7-image-4321-1.pdf".
  static std::atomic<unsigned long> made{0};
  const JobKey key = job_key(job);
  return app_context().paths.spool_dir + "/vellumix-p" + std::to_string(key.printer) + "j" + std::to_string(key.job) +
         "-" + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(++made) + ".pdf";
}

bool fail_job(pappl_job_t* job, const std::string& message) {
  // The message goes in as an argument and not as the format, so a percent sign in it is printed
  // as it stands.
  log_job(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetMessage(job, "%s", message.c_str());
  return false;
}

}  // namespace vellumix::printer_app
