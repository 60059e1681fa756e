/*
 * Passes raster pages to a writer that builds one PDF at path_, and turns the writer's errors into
 * a failed job. The order is begin, then start_page, write_line and end_page for each page, then
 * deliver_pdf. failed_ is never cleared once set, and from then on write_line and end_page return
 * false.
 */
#include "printer_app/jobs/raster_pdf_job.h"

#include "printer_app/core/app_context.h"
#include "printer_app/core/upload_limits.h"
#include "printer_app/jobs/job_delivery.h"

namespace vellumix::printer_app {

PdfPageSize media_page_size(const pappl_media_col_t& media) {
  if (media.size_width <= 0 || media.size_length <= 0) return {};
  return PdfPageSize::from_hundredths_mm(media.size_width, media.size_length);
}

RasterPageFormat raster_page_format(const cups_page_header2_t& header, const pappl_media_col_t& media) {
  RasterPageFormat format;
  format.width = header.cupsWidth;
  format.height = header.cupsHeight;
  format.bits_per_color = header.cupsBitsPerColor;
  format.cups_color_space = header.cupsColorSpace;
  format.x_dpi = header.HWResolution[0];
  format.y_dpi = header.HWResolution[1];
  // The finer size is asked first: A4 is about 595.28 by 841.89 points in cupsPageSize but 595 by
  // 842 in the whole numbers of PageSize. A size counts only when both sides are above 0.
  if (header.cupsPageSize[0] > 0 && header.cupsPageSize[1] > 0)
    format.media = {header.cupsPageSize[0], header.cupsPageSize[1]};
  else if (header.PageSize[0] > 0 && header.PageSize[1] > 0)
    format.media = {static_cast<double>(header.PageSize[0]), static_cast<double>(header.PageSize[1])};
  else
    format.media = media_page_size(media);
  return format;
}

// path_ must stay declared before remove_, which copies it during construction. writer_ comes
// last, so it is destroyed before the file is unlinked.
RasterPdfJob::RasterPdfJob(pappl_job_t* job)
    : job_(job), path_(made_pdf_path(job, "raster")), remove_(path_), writer_(app_context().paths.spool_dir) {}

bool RasterPdfJob::fail(const std::string& message) {
  failed_ = true;
  return fail_job(job_, message);
}

bool RasterPdfJob::begin() { return writer_.begin_file(path_) || fail(writer_.error()); }

bool RasterPdfJob::start_page(const cups_page_header2_t& header, const pappl_media_col_t& media, unsigned page) {
  const AppSettings& settings = app_context().settings;
  const RasterLimits limits{settings.max_image_width, settings.max_image_height, settings.max_raster_pages,
                            settings.max_job_pixels};
  const std::string refusal = raster_page_refusal(header.cupsWidth, header.cupsHeight, page, pixels_, limits);
  if (!refusal.empty()) return fail(refusal);
  // Widened before multiplying: 70000 by 70000 is 4900000000, too much for 32 bits. Added after
  // the check, which gets the sum of the earlier pages and this page's size apart.
  pixels_ += std::uint64_t{header.cupsWidth} * header.cupsHeight;
  return writer_.start_page(raster_page_format(header, media)) || fail(writer_.error());
}

bool RasterPdfJob::write_line(unsigned y, std::span<const unsigned char> line) {
  if (!writer_.write_line(y, line)) failed_ = true;
  return !failed_;
}

bool RasterPdfJob::end_page() {
  // After a failed line the writer's end_page is skipped, and its error is reported as it stands.
  if (failed_ || !writer_.end_page()) return fail(writer_.error());
  return true;
}

bool RasterPdfJob::deliver_pdf(const char* format) {
  // The writer must finish the file before the backend is given its path.
  if (!writer_.finish()) return fail(writer_.error());
  return deliver(job_, path_, format, "application/pdf");
}

}  // namespace vellumix::printer_app
