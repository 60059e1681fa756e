#include "printer_app/jobs/pappl_jobs.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "printer_app/core/app_context.h"
#include "printer_app/backend/backend_runner.h"
#include "printer_app/jobs/job_delivery_record.h"
#include "printer_app/jobs/pappl_job_key.h"
#include "printer_app/jobs/remove_on_exit.h"
#include "printer_app/core/upload_limits.h"
#include "printer_app/core/vendor_options.h"

#if VELLUMIX_HAVE_PDF_MODULE
#include "pdf_writer/pdf_image_page.h"
#include "pdf_writer/pdf_raster_writer.h"
#include "printer_app/jobs/pappl_raster_spool.h"
#endif

namespace vellumix::printer_app {
namespace {

// The options argument: the printer's own choices and the page options the
// job asked for, nothing else.
std::string job_options(pappl_job_t* job) {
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
      const char* keyword = ippGetString(attr, 0, nullptr);
      if (keyword != nullptr) value = vendor_keyword_option(option, keyword);
    } else if (ippGetValueTag(attr) == IPP_TAG_INTEGER) {
      value = vendor_integer_option(option, ippGetInteger(attr, 0));
    }
    if (value) add(*value);
  }
  if (ipp_attribute_t* ranges = papplJobGetAttribute(job, "page-ranges");
      ranges != nullptr && ippGetValueTag(ranges) == IPP_TAG_RANGE) {
    std::string text;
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
    if (value >= IPP_ORIENT_PORTRAIT && value <= IPP_ORIENT_REVERSE_PORTRAIT)
      add("orientation-requested=" + std::to_string(value));
  }
  return out;
}

int job_copies(pappl_job_t* job) {
  ipp_attribute_t* copies = papplJobGetAttribute(job, "copies");
  if (copies == nullptr || ippGetValueTag(copies) != IPP_TAG_INTEGER) return 1;
  const int n = ippGetInteger(copies, 0);
  return n >= 1 ? n : 1;
}

// A job without a job-name is "Untitled" in PAPPL; as a file name that
// would make every such job replace the one before. Printer, job id and
// time keep them apart, also from the same user's CUPS jobs, whose ids
// run separately.
std::string job_title(pappl_job_t* job) {
  const char* title = papplJobGetName(job);
  if (title != nullptr && title[0] != '\0' && std::strcmp(title, "Untitled") != 0) return title;
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local);
  return std::string(papplPrinterGetName(papplJobGetPrinter(job))) + "-job" + std::to_string(papplJobGetID(job)) +
         "-" + when;
}

// Runs the backend on document and turns its end into the job's state:
// true for done; false leaves the job aborted, or canceled when the
// backend asked for that (status 5) or the job was canceled meanwhile.
bool deliver(pappl_job_t* job, const std::string& document, const char* content_type, const char* final_type) {
  const AppContext& app = app_context();
  pappl_printer_t* printer = papplJobGetPrinter(job);
  BackendJob request;
  request.backend = app.backend;
  request.device_uri = papplPrinterGetDeviceURI(printer);
  request.printer = papplPrinterGetName(printer);
  const JobKey key = job_key(job);
  request.printer_id = key.printer;
  request.job_id = key.job;
  const char* user = papplJobGetUsername(job);
  request.user = user != nullptr && user[0] != '\0' ? user : kAnonymousUser;
  request.title = job_title(job);
  request.copies = job_copies(job);
  request.options = job_options(job);
  request.document = document;
  request.content_type = content_type;
  request.final_content_type = final_type;
#ifdef VELLUMIX_TEST_BUILD
  // The test's own root, for the backend's test build; the shipped
  // application passes nothing of its own environment on.
  if (const char* root = std::getenv("VELLUMIX_TEST_ROOT"))
    request.extra_environment.push_back(std::string("VELLUMIX_TEST_ROOT=") + root);
#endif

  log_job(job, PAPPL_LOGLEVEL_INFO, "Running %s as job %s for user \"%s\" with options \"%s\".",
          request.backend.c_str(), backend_job_number(request.printer_id, request.job_id).c_str(), request.user.c_str(),
          request.options.c_str());
  BackendWatch watch;
  watch.canceled = [job] { return papplJobIsCanceled(job); };
  watch.log = [job](const std::string& line) { log_job(job, PAPPL_LOGLEVEL_INFO, "backend: %s", line.c_str()); };
  const BackendOutcome outcome = run_backend(request, watch);
  // The pages of the PDF the backend made, the count the scheduler's page
  // accounting gets too, in place of whatever was counted on the way.
  if (outcome.pages >= 0) papplJobSetImpressionsCompleted(job, outcome.pages - papplJobGetImpressionsCompleted(job));

  if (!outcome.started) {
    log_job(job, PAPPL_LOGLEVEL_ERROR, "%s", outcome.error.c_str());
    papplJobSetMessage(job, "%s", outcome.error.c_str());
    return false;
  }
  if (outcome.canceled) {
    log_job(job, PAPPL_LOGLEVEL_INFO, "Canceled while the backend ran.");
    return false;
  }
  if (outcome.exited && outcome.status == 0) {
    if (!outcome.error.empty()) papplJobSetMessage(job, "%s", outcome.error.c_str());
    record_delivery(job, request, outcome, true, "");
    return true;
  }
  std::string message = outcome.error;
  if (message.empty()) {
    message = outcome.exited ? "the backend failed with status " + std::to_string(outcome.status)
                             : "the backend ended by signal " + std::to_string(outcome.status);
  }
  log_job(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetMessage(job, "%s", message.c_str());
  record_delivery(job, request, outcome, false, message);
  if (outcome.exited && outcome.status == 5) papplJobCancel(job);
  return false;
}

// A PDF of our own for one job, in the application's private spool: a
// name of its own for every start, which create_pdf_file makes with O_EXCL,
// that names the job's printer and number.
[[maybe_unused]] std::string made_pdf_path(pappl_job_t* job, const char* what) {
  static std::atomic<unsigned long> made{0};
  const JobKey key = job_key(job);
  return app_context().paths.spool_dir + "/vellumix-p" + std::to_string(key.printer) + "j" + std::to_string(key.job) +
         "-" + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(++made) + ".pdf";
}

bool fail_job(pappl_job_t* job, const std::string& message) {
  log_job(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetMessage(job, "%s", message.c_str());
  return false;
}

#if VELLUMIX_HAVE_PDF_MODULE
struct RasterJob {
  explicit RasterJob(std::string p) : path(std::move(p)), writer(app_context().paths.spool_dir) {}
  std::string path;
  RemoveOnExit remove{path};
  RasterPdfWriter writer;
  bool failed = false;
};

RasterJob* raster_job(pappl_job_t* job) { return static_cast<RasterJob*>(papplJobGetData(job)); }
#endif

}  // namespace

bool deliver_document(pappl_job_t* job, const std::string& document, const char* content_type,
                      const char* final_type) {
  return deliver(job, document, content_type, final_type);
}

std::string job_pdf_path(pappl_job_t* job, const char* what) { return made_pdf_path(job, what); }

bool job_failed(pappl_job_t* job, const std::string& message) { return fail_job(job, message); }

bool print_file(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  const char* file = papplJobGetFilename(job);
  if (file == nullptr) return fail_job(job, "the job has no document");
  const char* format = papplJobGetFormat(job);
  if (!deliver(job, file, format != nullptr ? format : "application/pdf", "application/pdf")) return false;
  // PAPPL counts a raw print as one impression once this returns; the
  // backend's count, when it gave one, stands alone.
  if (papplJobGetImpressionsCompleted(job) > 0) papplJobSetImpressionsCompleted(job, -1);
  return true;
}

bool postscript_filter(pappl_job_t* job, pappl_device_t*, void*) {
  const char* file = papplJobGetFilename(job);
  if (file == nullptr) return fail_job(job, "the job has no document");
  return deliver(job, file, "application/postscript", "application/postscript");
}

#if VELLUMIX_HAVE_PDF_MODULE
bool images_supported() { return true; }

bool image_filter(pappl_job_t* job, pappl_device_t*, void*) {
  const char* file = papplJobGetFilename(job);
  const char* format = papplJobGetFormat(job);
  if (file == nullptr || format == nullptr) return fail_job(job, "the job has no document");
  const bool png = std::strcmp(format, "image/png") == 0;
  // The declared size decides before a decoder allocates for it.
  if (const std::optional<PictureSize> size = picture_size(file, png)) {
    const AppSettings& limits = app_context().settings;
    const std::string refusal = size_refusal(size->width, size->height, limits.max_image_width, limits.max_image_height);
    if (!refusal.empty()) return fail_job(job, "the picture's " + refusal);
  }
  ImagePageOptions page;
  {
    std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t*)> options(
        papplJobCreatePrintOptions(job, 1, true), papplJobDeletePrintOptions);
    if (options) {
      page.media = media_page_size(options->media);
      if (options->print_scaling == PAPPL_SCALING_NONE) page.placement = ImagePlacement::natural;
      if (options->print_scaling == PAPPL_SCALING_FILL) page.placement = ImagePlacement::fill;
    }
    // Without an orientation of its own a wide photo lies on its page.
    ipp_attribute_t* orientation = papplJobGetAttribute(job, "orientation-requested");
    page.turn_page_to_image = orientation == nullptr || ippGetInteger(orientation, 0) == IPP_ORIENT_NONE;
  }
  page.temp_dir = app_context().paths.spool_dir;
  const std::string pdf = made_pdf_path(job, "image");
  std::string error;
  const int fd = create_pdf_file(pdf, error);
  if (fd < 0) return fail_job(job, error);
  RemoveOnExit remove(pdf);
  const bool made = png ? png_to_pdf(file, page, fd, error) : jpeg_to_pdf(file, page, fd, error);
  const bool closed = ::close(fd) == 0;
  if (!made) return fail_job(job, error);
  if (!closed) return fail_job(job, "cannot write the PDF of the image");
  papplJobSetImpressions(job, 1);
  return deliver(job, pdf, format, "application/pdf");
}

bool raster_start_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  auto state = std::make_unique<RasterJob>(made_pdf_path(job, "raster"));
  if (!state->writer.begin_file(state->path)) return fail_job(job, state->writer.error());
  papplJobSetData(job, state.release());
  return true;
}

bool raster_start_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned page) {
  RasterJob* state = raster_job(job);
  if (state == nullptr || state->failed) return false;
  const AppSettings& limits = app_context().settings;
  const std::string refusal = raster_page_refusal(options->header.cupsWidth, options->header.cupsHeight, page,
                                                  limits.max_image_width, limits.max_image_height,
                                                  limits.max_raster_pages);
  if (!refusal.empty()) {
    state->failed = true;
    return fail_job(job, refusal);
  }
  const RasterPageFormat format = raster_page_format(options->header, options->media);
  if (!state->writer.start_page(format)) {
    state->failed = true;
    return fail_job(job, state->writer.error());
  }
  return true;
}

bool raster_write_line(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned y,
                       const unsigned char* line) {
  RasterJob* state = raster_job(job);
  if (state == nullptr || state->failed) return false;
  // PAPPL does not look at this result: a failure is kept for the page's end.
  if (!state->writer.write_line(y, {line, options->header.cupsBytesPerLine})) state->failed = true;
  return !state->failed;
}

bool raster_end_page(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
  RasterJob* state = raster_job(job);
  if (state == nullptr) return false;
  if (state->failed || !state->writer.end_page()) {
    state->failed = true;
    return fail_job(job, state->writer.error());
  }
  return true;
}

bool raster_end_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  std::unique_ptr<RasterJob> state(raster_job(job));
  papplJobSetData(job, nullptr);
  if (!state) return false;
  // A page PAPPL found bad, a stream cut short or a cancel: no PDF.
  if (state->failed || papplJobIsCanceled(job) || papplJobGetState(job) == IPP_JSTATE_ABORTED) return false;
  if (!state->writer.finish()) return fail_job(job, state->writer.error());
  const char* format = papplJobGetFormat(job);
  return deliver(job, state->path, format != nullptr ? format : "image/pwg-raster", "application/pdf");
}
#else
// Without the PDF module images go through PAPPL's own filters to raster,
// and raster pages are refused.
bool images_supported() { return false; }
bool image_filter(pappl_job_t* job, pappl_device_t*, void*) { return fail_job(job, "images are not supported"); }
bool raster_start_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  return fail_job(job, "raster documents are not supported");
}
bool raster_start_page(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned) { return false; }
bool raster_write_line(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned, const unsigned char*) {
  return false;
}
bool raster_end_page(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned) { return false; }
bool raster_end_job(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*) { return false; }
#endif

}  // namespace vellumix::printer_app
