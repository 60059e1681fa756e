/*
 * Turns PAPPL jobs into runs of the backend: a document goes through as it is, or is first made
 * into a PDF when it is an image or raster pages. These paths meet in deliver, which builds the
 * request, runs the backend and gives PAPPL the job's result. The raster callbacks share a
 * RasterJob hung on the job: raster_start_job makes it, the page callbacks fill it, and
 * raster_end_job takes it back, so they depend on that order. Made PDFs lie in the spool directory
 * and are unlinked when their owner goes, which is after deliver has returned.
 */
#include "printer_app/pappl_jobs.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "printer_app/app_context.h"
#include "printer_app/backend_runner.h"
#include "printer_app/vendor_options.h"

#if VELLUMIX_HAVE_PDF_MODULE
#include "printer_app/pdf_image_page.h"
#include "printer_app/pdf_raster_writer.h"
#endif

namespace vellumix::printer_app {
namespace {

// The options argument: the printer's own choices and the page options the
// job asked for, nothing else.
std::string job_options(pappl_job_t* job) {
  std::string out;
  // Joins options with single spaces; an empty one is skipped so that it leaves no double space
  // behind.
  auto add = [&out](const std::string& option) {
    if (option.empty()) return;
    if (!out.empty()) out += ' ';
    out += option;
  };
  for (const VendorOption& option : vendor_options()) {
    ipp_attribute_t* attr = papplJobGetAttribute(job, option.attribute);
    if (attr == nullptr) continue;
    std::optional<std::string> value;
    // An option with a keyword list is read as a string, one without only from an integer value.
    // Just the first value counts, and when the helper returns no value the option is left out.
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
    // A range of one page is written as a single number: 1-3 and 5-5 become "page-ranges=1-3,5".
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
    // Only the four real orientations, 3 to 6, are passed on. The enum's "none" (7) and anything
    // else leave the option out, so the backend is not told of a turn nobody chose.
    if (value >= IPP_ORIENT_PORTRAIT && value <= IPP_ORIENT_REVERSE_PORTRAIT)
      add("orientation-requested=" + std::to_string(value));
  }
  return out;
}

// Falls back to 1 when the attribute is missing, has another type or is below 1, so the backend
// request holds at least one copy.
int job_copies(pappl_job_t* job) {
  ipp_attribute_t* copies = papplJobGetAttribute(job, "copies");
  if (copies == nullptr || ippGetValueTag(copies) != IPP_TAG_INTEGER) return 1;
  const int n = ippGetInteger(copies, 0);
  return n >= 1 ? n : 1;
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
  request.job_id = papplJobGetID(job);
  const char* user = papplJobGetUsername(job);
  // A missing and an empty user name both become kAnonymousUser, so the request has a user in
  // either case.
  request.user = user != nullptr && user[0] != '\0' ? user : kAnonymousUser;
  const char* title = papplJobGetName(job);
  request.title = title != nullptr ? title : "Untitled";
  request.copies = job_copies(job);
  request.options = job_options(job);
  request.document = document;
  // The type of the client's document and the type of the file handed over can differ: a PNG made
  // into a PDF has image/png here and application/pdf as the final type.
  request.content_type = content_type;
  request.final_content_type = final_type;
#ifdef VELLUMIX_TEST_BUILD
  // The test's own root, for the backend's test build; the shipped
  // application passes nothing of its own environment on.
  if (const char* root = std::getenv("VELLUMIX_TEST_ROOT"))
    request.extra_environment.push_back(std::string("VELLUMIX_TEST_ROOT=") + root);
#endif

  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Running %s for user \"%s\" with options \"%s\".", request.backend.c_str(),
              request.user.c_str(), request.options.c_str());
  BackendWatch watch;
  // The callbacks hold only the job pointer. Through them run_backend can ask whether the job was
  // canceled and put the backend's lines in the job's log.
  watch.canceled = [job] { return papplJobIsCanceled(job); };
  watch.log = [job](const std::string& line) { papplLogJob(job, PAPPL_LOGLEVEL_INFO, "backend: %s", line.c_str()); };
  const BackendOutcome outcome = run_backend(request, watch);

  // The order of these checks matters: status says something about the backend only once it has
  // started and was not canceled.
  if (!outcome.started) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", outcome.error.c_str());
    papplJobSetMessage(job, "%s", outcome.error.c_str());
    return false;
  }
  if (outcome.canceled) {
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Canceled while the backend ran.");
    return false;
  }
  if (outcome.exited && outcome.status == 0) {
    // A backend that succeeded can still have left a text; it becomes the job's message without
    // making the job fail.
    if (!outcome.error.empty()) papplJobSetMessage(job, "%s", outcome.error.c_str());
    return true;
  }
  // The backend's own text comes first. Without one the message is built from status, which is an
  // exit status when exited is set and a signal number otherwise: exit 1 gives "the backend failed
  // with status 1".
  std::string message = outcome.error;
  if (message.empty()) {
    message = outcome.exited ? "the backend failed with status " + std::to_string(outcome.status)
                             : "the backend ended by signal " + std::to_string(outcome.status);
  }
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetMessage(job, "%s", message.c_str());
  // The exited test is needed here because signal 5 would otherwise be taken for exit status 5 and
  // cancel the job.
  if (outcome.exited && outcome.status == 5) papplJobCancel(job);
  return false;
}

// A PDF of our own for one job, in the application's private spool.
[[maybe_unused]] std::string made_pdf_path(pappl_job_t* job, const char* what) {
  // Job 12 in process 3456 gets vellumix-12-image-3456.pdf for the word "image". That word keeps
  // the image and raster PDFs of one job apart.
  return app_context().paths.spool_dir + "/vellumix-" + std::to_string(papplJobGetID(job)) + "-" + what + "-" +
         std::to_string(::getpid()) + ".pdf";
}

// Owns a path, not an open file, and unlinks it at the end of its scope. It cannot be copied,
// since a second owner would unlink the path again, perhaps after a new file had taken the name.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
  ~RemoveOnExit() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

 private:
  std::string path_;
};

// Logs the message, shows it on the job and returns false, so that a callback can fail in a single
// return statement.
bool fail_job(pappl_job_t* job, const std::string& message) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetMessage(job, "%s", message.c_str());
  return false;
}

#if VELLUMIX_HAVE_PDF_MODULE
PdfPageSize job_media(const pappl_media_col_t& media) {
  // A size that is zero or negative on either side yields a default PdfPageSize instead of being
  // converted.
  if (media.size_width <= 0 || media.size_length <= 0) return {};
  return PdfPageSize::from_hundredths_mm(media.size_width, media.size_length);
}

// What the raster callbacks keep between calls. Members are built in this order and destroyed in
// reverse, so path is set before remove copies it, and writer is gone before the file is unlinked.
struct RasterJob {
  explicit RasterJob(std::string p) : path(std::move(p)), writer(app_context().paths.spool_dir) {}
  std::string path;
  RemoveOnExit remove{path};
  RasterPdfWriter writer;
  bool failed = false;
};

// Null before raster_start_job has succeeded and after raster_end_job has cleared the data; the
// callbacks check for that.
RasterJob* raster_job(pappl_job_t* job) { return static_cast<RasterJob*>(papplJobGetData(job)); }
#endif

}  // namespace

bool print_file(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  const char* file = papplJobGetFilename(job);
  if (file == nullptr) return fail_job(job, "the job has no document");
  const char* format = papplJobGetFormat(job);
  // The file is handed over untouched. A job without a format is described as a PDF.
  return deliver(job, file, format != nullptr ? format : "application/pdf", "application/pdf");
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
  ImagePageOptions page;
  {
    // PAPPL's options are freed at the end of this block. If none could be made, page keeps its
    // default media and placement.
    std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t*)> options(
        papplJobCreatePrintOptions(job, 1, true), papplJobDeletePrintOptions);
    if (options) {
      page.media = job_media(options->media);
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
  // Set up only after the file was created, so a failed create_pdf_file does not unlink something
  // else at that path.
  RemoveOnExit remove(pdf);
  const bool png = std::strcmp(format, "image/png") == 0;
  const bool made = png ? png_to_pdf(file, page, fd, error) : jpeg_to_pdf(file, page, fd, error);
  // Closed before made is looked at, so the descriptor does not leak when the conversion failed. A
  // write error can also show up only at close, and an incomplete PDF must not reach the backend.
  const bool closed = ::close(fd) == 0;
  if (!made) return fail_job(job, error);
  if (!closed) return fail_job(job, "cannot write the PDF of the image");
  papplJobSetImpressions(job, 1);
  return deliver(job, pdf, format, "application/pdf");
}

bool raster_start_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  // The unique_ptr owns the state until the file has begun; a failure before that frees the state
  // and unlinks its path.
  auto state = std::make_unique<RasterJob>(made_pdf_path(job, "raster"));
  if (!state->writer.begin_file(state->path)) return fail_job(job, state->writer.error());
  // From here the job's data pointer is the only owner, until raster_end_job takes the state back.
  papplJobSetData(job, state.release());
  return true;
}

bool raster_start_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
  RasterJob* state = raster_job(job);
  if (state == nullptr || state->failed) return false;
  const auto& header = options->header;
  RasterPageFormat format;
  format.width = header.cupsWidth;
  format.height = header.cupsHeight;
  format.bits_per_color = header.cupsBitsPerColor;
  format.cups_color_space = header.cupsColorSpace;
  format.x_dpi = header.HWResolution[0];
  format.y_dpi = header.HWResolution[1];
  // The page size comes from the first source that has both sides: the fractional cupsPageSize,
  // then PageSize in whole points, then the job's media. A header with 0 x 0 and 612 x 792 gives a
  // page of 612 x 792 points.
  if (header.cupsPageSize[0] > 0 && header.cupsPageSize[1] > 0)
    format.media = {header.cupsPageSize[0], header.cupsPageSize[1]};
  else if (header.PageSize[0] > 0 && header.PageSize[1] > 0)
    format.media = {static_cast<double>(header.PageSize[0]), static_cast<double>(header.PageSize[1])};
  else
    format.media = job_media(options->media);
  if (!state->writer.start_page(format)) {
    // The flag stays set for the rest of the job: later pages and lines return at once, and
    // raster_end_job delivers nothing.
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
  // An error kept by raster_write_line gets its message here. After such a failure end_page is not
  // called.
  if (state->failed || !state->writer.end_page()) {
    state->failed = true;
    return fail_job(job, state->writer.error());
  }
  return true;
}

bool raster_end_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  // Ownership returns here before any early return, so the state is freed and its file unlinked on
  // each path. Clearing the job's data leaves no pointer to the freed state.
  std::unique_ptr<RasterJob> state(raster_job(job));
  papplJobSetData(job, nullptr);
  if (!state) return false;
  // A page PAPPL found bad, a stream cut short or a cancel: no PDF.
  if (state->failed || papplJobIsCanceled(job) || papplJobGetState(job) == IPP_JSTATE_ABORTED) return false;
  if (!state->writer.finish()) return fail_job(job, state->writer.error());
  const char* format = papplJobGetFormat(job);
  // state lives until deliver returns, so the PDF is still there while the backend reads it.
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
// raster_start_job has already put the reason on the job, so the remaining callbacks just refuse.
bool raster_start_page(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned) { return false; }
bool raster_write_line(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned, const unsigned char*) {
  return false;
}
bool raster_end_page(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned) { return false; }
bool raster_end_job(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*) { return false; }
#endif

}  // namespace vellumix::printer_app
