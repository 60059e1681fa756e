/*
 * Lets raster documents be printed from PAPPL's spooled file. While a request is being authorized,
 * spool_raster_document marks a raster document with one of the program's own types; the filter
 * that add_raster_filters registered for that type later reads the file, writes its pages into a
 * temporary PDF and delivers that. The types given out and the filters registered must therefore
 * stay in step. The first page that is refused or cut short fails the whole job, and nothing of it
 * is delivered.
 */
#include "printer_app/pappl_raster_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/unique_fd.h"
#include "printer_app/app_context.h"
#include "printer_app/pappl_job_once.h"
#include "printer_app/pappl_jobs.h"
#include "printer_app/remove_on_exit.h"
#include "printer_app/upload_limits.h"

namespace vellumix::printer_app {
namespace {

// Longer lines than any page a printer takes (A0 at 600 dpi in 16-bit RGB
// is 120 kB): a header that claims more is refused before memory is taken.
constexpr std::size_t kMaxLineBytes = 4u << 20;

// Turns the internal type back into the one the client's raster has, for the backend's request.
// Anything but the Apple type, null included, counts as PWG raster.
const char* original_format(const char* format) {
  if (format != nullptr && std::strcmp(format, kSpooledAppleRaster) == 0) return "image/urf";
  return "image/pwg-raster";
}

bool print_spooled_raster(pappl_job_t* job) {
  const char* file = papplJobGetFilename(job);
  if (file == nullptr) return job_failed(job, "the job has no document");
  // O_NOFOLLOW makes the open fail if the file's name is a symbolic link. fd is declared before
  // raster so that the raster stream is closed first; cupsRasterClose leaves the descriptor open.
  UniqueFd fd(::open(file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return job_failed(job, "cannot read the raster document");
  std::unique_ptr<cups_raster_t, void (*)(cups_raster_t*)> raster(cupsRasterOpen(fd.get(), CUPS_RASTER_READ),
                                                                   cupsRasterClose);
  if (!raster) return job_failed(job, "cannot read the raster document");
  pappl_media_col_t media {};
  {
    // Only the media is wanted from these options, for pages whose header gives no size. Without
    // options it stays zero, which media_page_size takes as unknown.
    std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t*)> options(
        papplJobCreatePrintOptions(job, 0, false), papplJobDeletePrintOptions);
    if (options) media = options->media;
  }
  const std::string pdf = job_pdf_path(job, "raster");
  RasterPdfWriter writer(app_context().paths.spool_dir);
  const bool begun = writer.begin_file(pdf);
  // Set up before begun is checked, so the path is unlinked after a failed begin as well as on
  // later returns.
  RemoveOnExit remove(pdf);
  if (!begun) return job_failed(job, writer.error());

  cups_page_header2_t header;
  std::vector<unsigned char> line;
  while (cupsRasterReadHeader2(raster.get(), &header)) {
    // A cancel is noticed between pages, not between lines, so a page already begun is read to its
    // end.
    if (papplJobIsCanceled(job)) return false;
    // Lines are handed to the writer as whole pixels, RGBRGB. Banded or planar data would have the
    // colours in separate runs.
    if (header.cupsColorOrder != CUPS_ORDER_CHUNKED)
      return job_failed(job, "page " + std::to_string(writer.pages() + 1) + ": raster colours not interleaved");
    const AppSettings& limits = app_context().settings;
    // The size and page limits are applied before start_page, so a refused page is not begun in
    // the PDF.
    const std::string refusal = raster_page_refusal(header.cupsWidth, header.cupsHeight, writer.pages(),
                                                    limits.max_image_width, limits.max_image_height,
                                                    limits.max_raster_pages);
    if (!refusal.empty()) return job_failed(job, refusal);
    const RasterPageFormat format = raster_page_format(header, media);
    if (!writer.start_page(format)) return job_failed(job, writer.error());
    const std::size_t bytes = header.cupsBytesPerLine;
    // The header's line length must agree with its width and depth: 2480 pixels of 8-bit RGB need
    // 7440 bytes, so a claim of 8000 is refused. Past this check the buffer holds at most 4194304
    // bytes, and each line fills it exactly.
    if (bytes != raster_line_bytes(format) || bytes > kMaxLineBytes)
      return job_failed(job, "page " + std::to_string(writer.pages() + 1) + ": raster line length " +
                                 std::to_string(bytes) + " does not fit the page's width and depth");
    line.resize(bytes);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      if (cupsRasterReadPixels(raster.get(), line.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine)
        return job_failed(job, "the raster document ends inside page " + std::to_string(writer.pages() + 1));
      if (!writer.write_line(y, line)) return job_failed(job, writer.error());
    }
    if (!writer.end_page()) return job_failed(job, writer.error());
  }
  // Catches a cancel that came during the last page, after the loop's own check.
  if (papplJobIsCanceled(job)) return false;
  if (!writer.finish()) return job_failed(job, writer.error());
  return deliver_document(job, pdf, original_format(papplJobGetFormat(job)), "application/pdf");
}

bool spooled_raster_filter(pappl_job_t* job, pappl_device_t*, void*) {
  return run_job_once(job, [job] {
    // catch_pdf_errors lets std::bad_alloc through. It is made a job failure here, because an
    // exception must not unwind into PAPPL, which is C.
    try {
      return print_spooled_raster(job);
    } catch (const std::bad_alloc&) {
      return job_failed(job, "out of memory while converting the raster document");
    }
  });
}

// A streamed job reaches a filter only as a second start: its pages come
// in the thread that reads the connection.
bool streamed_raster_again(pappl_job_t* job, pappl_device_t*, void*) { return wait_for_job_run(job); }

}  // namespace

// An empty result means the document is left as it is. Only application/octet-stream is judged by
// its bytes; a format the client named is taken at its word.
std::string spooled_raster_format(const std::string& format, const std::string& first_bytes) {
  if (format == "image/pwg-raster") return kSpooledPwgRaster;
  if (format == "image/urf") return kSpooledAppleRaster;
  if (format == "application/octet-stream") {
    // compare copes with fewer bytes than the signature: they simply do not match, so an empty or
    // short peek gives no type.
    if (first_bytes.compare(0, 8, "RaS2PwgR") == 0) return kSpooledPwgRaster;
    if (first_bytes.compare(0, 7, "UNIRAST") == 0) return kSpooledAppleRaster;
  }
  return {};
}

void spool_raster_document(pappl_client_t* client) {
  const ipp_op_t op = papplClientGetOperation(client);
  if (op != IPP_OP_PRINT_JOB && op != IPP_OP_SEND_DOCUMENT) return;
  ipp_t* request = papplClientGetRequest(client);
  // A request that already has the attribute is left alone, so calling this twice does not add it
  // twice.
  if (request == nullptr || ippFindAttribute(request, "document-format-detected", IPP_TAG_ZERO) != nullptr) return;
  ipp_attribute_t* attr = ippFindAttribute(request, "document-format", IPP_TAG_MIMETYPE);
  if (attr == nullptr || ippGetGroupTag(attr) != IPP_TAG_OPERATION || ippGetCount(attr) != 1) return;
  const char* format = ippGetString(attr, 0, nullptr);
  if (format == nullptr) return;
  std::string first;
  if (std::strcmp(format, "application/octet-stream") == 0) {
    // PAPPL types such a document by the same look at its first bytes, later.
    char header[8] = {};
    // Peeking leaves the bytes in the connection's buffer, so the document is still read from its
    // first byte. On an error or no data first stays empty and the request is not changed.
    const ssize_t n = httpPeek(papplClientGetHTTP(client), header, sizeof header);
    if (n > 0) first.assign(header, static_cast<std::size_t>(n));
  }
  const std::string spooled = spooled_raster_format(format, first);
  // PAPPL takes a job's format from this attribute before the one the
  // client supplied; the client's document-format is still checked.
  if (!spooled.empty())
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_MIMETYPE, "document-format-detected", nullptr, spooled.c_str());
}

void add_raster_filters(pappl_system_t* system) {
  papplSystemAddMIMEFilter(system, kSpooledPwgRaster, "application/pdf", spooled_raster_filter, nullptr);
  papplSystemAddMIMEFilter(system, kSpooledAppleRaster, "application/pdf", spooled_raster_filter, nullptr);
  papplSystemAddMIMEFilter(system, "image/pwg-raster", "application/pdf", streamed_raster_again, nullptr);
  papplSystemAddMIMEFilter(system, "image/urf", "application/pdf", streamed_raster_again, nullptr);
}

PdfPageSize media_page_size(const pappl_media_col_t& media) {
  if (media.size_width <= 0 || media.size_length <= 0) return {};
  return PdfPageSize::from_hundredths_mm(media.size_width, media.size_length);
}

// The page's own size wins over the job's media, and a size counts only if both sides are above
// zero.
RasterPageFormat raster_page_format(const cups_page_header2_t& header, const pappl_media_col_t& media) {
  RasterPageFormat format;
  format.width = header.cupsWidth;
  format.height = header.cupsHeight;
  format.bits_per_color = header.cupsBitsPerColor;
  format.cups_color_space = header.cupsColorSpace;
  format.x_dpi = header.HWResolution[0];
  format.y_dpi = header.HWResolution[1];
  if (header.cupsPageSize[0] > 0 && header.cupsPageSize[1] > 0)
    format.media = {header.cupsPageSize[0], header.cupsPageSize[1]};
  else if (header.PageSize[0] > 0 && header.PageSize[1] > 0)
    format.media = {static_cast<double>(header.PageSize[0]), static_cast<double>(header.PageSize[1])};
  else
    format.media = media_page_size(media);
  return format;
}

}  // namespace vellumix::printer_app
