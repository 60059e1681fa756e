/*
 * Brings each kind of job to deliver as a file: PDF and PostScript go as spooled, a JPEG or PNG is
 * first made into a one-page PDF, and streamed raster grows into a PDF over a chain of callbacks.
 * Those callbacks share one RasterPdfJob, which hangs on the job's data pointer from
 * raster_start_job until raster_end_job takes it back and destroys it. VELLUMIX_HAVE_PDF_MODULE
 * chooses between two sets of image and raster functions; without the module they only refuse.
 */
#include "printer_app/jobs/pappl_jobs.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "printer_app/core/app_context.h"
#include "printer_app/core/upload_limits.h"
#include "printer_app/jobs/job_delivery.h"
#include "printer_app/jobs/remove_on_exit.h"

#if VELLUMIX_HAVE_PDF_MODULE
#include "pdf_writer/pdf_image_page.h"
#include "printer_app/jobs/raster_pdf_job.h"
#endif

namespace vellumix::printer_app {

bool print_file(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  const char* file = papplJobGetFilename(job);
  if (file == nullptr) return fail_job(job, "the job has no document");
  const char* format = papplJobGetFormat(job);
  // A job that names no format is delivered as PDF, the driver's native format. A failed delivery
  // returns before the impression count is touched.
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
  // Whatever is not PNG goes to the JPEG reader further down, so a third image type given to this
  // filter needs a branch of its own.
  const bool png = std::strcmp(format, "image/png") == 0;
  // The declared size decides before a decoder allocates for it.
  if (const std::optional<PictureSize> size = picture_size(file, png)) {
    const AppSettings& limits = app_context().settings;
    const std::string refusal = size_refusal(size->width, size->height, limits.max_image_width, limits.max_image_height);
    // An empty refusal means the size fits. Otherwise its text finishes the sentence begun here,
    // so it has to read on after "the picture's".
    if (!refusal.empty()) return fail_job(job, "the picture's " + refusal);
    // Within the size limit, the product fits.
    const std::string too_many = job_pixels_refusal(
        static_cast<unsigned long long>(size->width) * static_cast<unsigned long long>(size->height),
        limits.max_job_pixels);
    if (!too_many.empty()) return fail_job(job, "the picture has " + too_many);
  }
  ImagePageOptions page;
  {
    // The options live for this block only: what the page needs is copied out before the deleter
    // frees them. Without options the page keeps the defaults of ImagePageOptions.
    std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t*)> options(
        papplJobCreatePrintOptions(job, 1, true), papplJobDeletePrintOptions);
    if (options) {
      page.media = media_page_size(options->media);
      // Scaling values other than none and fill, the driver's default auto among them, leave the
      // placement as it was.
      if (options->print_scaling == PAPPL_SCALING_NONE) page.placement = ImagePlacement::natural;
      if (options->print_scaling == PAPPL_SCALING_FILL) page.placement = ImagePlacement::fill;
    }
    // Without an orientation of its own a wide photo lies on its page.
    ipp_attribute_t* orientation = papplJobGetAttribute(job, "orientation-requested");
    // A job that asks for portrait or landscape is taken at its word; only a missing attribute or
    // the value none lets the page turn.
    page.turn_page_to_image = orientation == nullptr || ippGetInteger(orientation, 0) == IPP_ORIENT_NONE;
  }
  page.temp_dir = app_context().paths.spool_dir;
  const std::string pdf = made_pdf_path(job, "image");
  std::string error;
  const int fd = create_pdf_file(pdf, error);
  if (fd < 0) return fail_job(job, error);
  // Set up after the file was created, so a failed create unlinks nothing. From here on every
  // return removes the PDF, a delivered one too, so deliver must be done with the path when it
  // returns.
  RemoveOnExit remove(pdf);
  const bool made = png ? png_to_pdf(file, page, fd, error) : jpeg_to_pdf(file, page, fd, error);
  // Closed before either result is looked at, so a failed conversion does not leak the descriptor.
  // A failing close counts as a failed write, since some file systems report a lost write only
  // then.
  const bool closed = ::close(fd) == 0;
  if (!made) return fail_job(job, error);
  if (!closed) return fail_job(job, "cannot write the PDF of the image");
  papplJobSetImpressions(job, 1);
  return deliver(job, pdf, format, "application/pdf");
}

namespace {

// Null before raster_start_job has succeeded and again once raster_end_job has run, so each caller
// tests it.
RasterPdfJob* raster_job(pappl_job_t* job) { return static_cast<RasterPdfJob*>(papplJobGetData(job)); }

}  // namespace

bool raster_start_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  auto state = std::make_unique<RasterPdfJob>(job);
  if (!state->begin()) return false;
  // The job owns the state only once begin has worked. Had it failed, the unique_ptr would have
  // destroyed the state and the job's data would have stayed unset.
  papplJobSetData(job, state.release());
  return true;
}

bool raster_start_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned page) {
  RasterPdfJob* state = raster_job(job);
  if (state == nullptr || state->failed()) return false;
  return state->start_page(options->header, options->media, page);
}

bool raster_write_line(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned y,
                       const unsigned char* line) {
  RasterPdfJob* state = raster_job(job);
  // After a first failure the remaining lines stop here and do not reach the writer.
  if (state == nullptr || state->failed()) return false;
  // PAPPL does not look at this result: a failure is kept for the page's end.
  return state->write_line(y, {line, options->header.cupsBytesPerLine});
}

bool raster_end_page(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
  RasterPdfJob* state = raster_job(job);
  // Unlike the two callbacks before it, this one does not turn back on failed(): end_page is where
  // a failure kept from a line fails the job with its reason.
  if (state == nullptr) return false;
  return state->end_page();
}

bool raster_end_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  // Ownership comes back from the job and the pointer is cleared at once, so every return below
  // frees the state and removes its PDF, and nothing can reach the freed state through the job.
  std::unique_ptr<RasterPdfJob> state(raster_job(job));
  papplJobSetData(job, nullptr);
  if (!state) return false;
  // A page PAPPL found bad, a stream cut short or a cancel: no PDF.
  if (state->failed() || papplJobIsCanceled(job) || papplJobGetState(job) == IPP_JSTATE_ABORTED) return false;
  const char* format = papplJobGetFormat(job);
  return state->deliver_pdf(format != nullptr ? format : "image/pwg-raster");
}
#else
// Without the PDF module images go through PAPPL's own filters to raster,
// and raster pages are refused.
bool images_supported() { return false; }
bool image_filter(pappl_job_t* job, pappl_device_t*, void*) { return fail_job(job, "images are not supported"); }
bool raster_start_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  return fail_job(job, "raster documents are not supported");
}
// The later callbacks need no message: raster_start_job has already failed the job with one.
bool raster_start_page(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned) { return false; }
bool raster_write_line(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned, const unsigned char*) {
  return false;
}
bool raster_end_page(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned) { return false; }
bool raster_end_job(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*) { return false; }
#endif

}  // namespace vellumix::printer_app
