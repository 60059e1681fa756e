/*
 * Reads a spooled raster document back and drives a RasterPdfJob with it: begin once, then
 * start_page, write_line for the rows and end_page for each page, and deliver_pdf last. The format
 * comes from the document's leading bytes, not from what the job says. Early returns leave the
 * cleanup to the local owners of the descriptor, the raster stream and the unfinished PDF.
 */
#include "printer_app/jobs/pappl_raster_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "printer_app/jobs/job_delivery.h"
#include "printer_app/jobs/raster_pdf_job.h"
#include "base/unique_fd.h"

namespace vellumix::printer_app {
namespace {

// Longer lines than any page a printer takes (A0 at 600 dpi in 16-bit RGB
// is 120 kB): a header that claims more is refused before memory is taken.
constexpr std::size_t kMaxLineBytes = 4u << 20;

// The raster format by the document's first bytes, as PAPPL and the
// request's edge tell them; nullptr for anything else.
const char* raster_format(int fd) {
  char head[8] = {};
  // pread leaves the file offset at 0, so cupsRasterOpen still finds the leading bytes. A short
  // file or a failed read (-1) is caught by the length tests.
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (n >= 8 && std::memcmp(head, "RaS2PwgR", 8) == 0) return "image/pwg-raster";
  if (n >= 7 && std::memcmp(head, "UNIRAST", 7) == 0) return "image/urf";
  return nullptr;
}

}  // namespace

bool print_spooled_raster(pappl_job_t* job) {
  const char* file = papplJobGetFilename(job);
  if (file == nullptr) return fail_job(job, "the job has no document");
  UniqueFd fd(::open(file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return fail_job(job, "cannot read the raster document");
  const char* format = raster_format(fd.get());
  if (format == nullptr) return fail_job(job, "the document is in a format that this printer does not take");
  // Declared after fd, so the stream is closed before the descriptor it reads from.
  std::unique_ptr<cups_raster_t, void (*)(cups_raster_t*)> raster(cupsRasterOpen(fd.get(), CUPS_RASTER_READ),
                                                                   cupsRasterClose);
  if (!raster) return fail_job(job, "cannot read the raster document");
  pappl_media_col_t media {};
  {
    std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t*)> options(
        papplJobCreatePrintOptions(job, 0, false), papplJobDeletePrintOptions);
    if (options) media = options->media;
  }
  RasterPdfJob pdf(job);
  if (!pdf.begin()) return false;

  cups_page_header2_t header;
  std::vector<unsigned char> line;
  while (cupsRasterReadHeader2(raster.get(), &header)) {
    if (papplJobIsCanceled(job)) return false;
    if (header.cupsColorOrder != CUPS_ORDER_CHUNKED)
      return fail_job(job, "page " + std::to_string(pdf.pages() + 1) + ": raster colours not interleaved");
    if (!pdf.start_page(header, media, static_cast<unsigned>(pdf.pages()))) return false;
    const std::size_t bytes = header.cupsBytesPerLine;
    // The length is tested before resize takes memory for it: it must be what width and depth call
    // for, as 7440 bytes for 2480 pixels of 8-bit RGB, and at most 4194304.
    if (bytes != raster_line_bytes(raster_page_format(header, media)) || bytes > kMaxLineBytes)
      return fail_job(job, "page " + std::to_string(pdf.pages() + 1) + ": raster line length " +
                               std::to_string(bytes) + " does not fit the page's width and depth");
    line.resize(bytes);
    // A failed write ends the loop, not the function: end_page below then fails the job with the
    // writer's error.
    for (unsigned y = 0; y < header.cupsHeight && !pdf.failed(); ++y) {
      if (cupsRasterReadPixels(raster.get(), line.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine)
        return fail_job(job, "the raster document ends inside page " + std::to_string(pdf.pages() + 1));
      pdf.write_line(y, line);
    }
    if (!pdf.end_page()) return false;
  }
  // A cancel during the last page is seen only here, as the loop asks at the start of a page.
  if (papplJobIsCanceled(job)) return false;
  return pdf.deliver_pdf(format);
}

}  // namespace vellumix::printer_app
