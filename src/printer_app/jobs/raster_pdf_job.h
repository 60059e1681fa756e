#pragma once

// A raster document becoming one PDF page by page, the same whether PAPPL
// streams the pages in or they are read from the spooled file: each page
// is checked against the limits before its lines reach the writer, and
// the PDF, a file of the job's own, goes when the job does.
#include <pappl/pappl.h>

#include <cstdint>
#include <span>
#include <string>

#include "pdf_writer/pdf_raster_writer.h"
#include "printer_app/jobs/remove_on_exit.h"

namespace vellumix::printer_app {

// The job's media as a page size; unknown when it has none.
PdfPageSize media_page_size(const pappl_media_col_t& media);

// A page as its CUPS header says, on media when the header names none.
RasterPageFormat raster_page_format(const cups_page_header2_t& header, const pappl_media_col_t& media);

class RasterPdfJob {
 public:
  explicit RasterPdfJob(pappl_job_t* job);
  RasterPdfJob(const RasterPdfJob&) = delete;
  RasterPdfJob& operator=(const RasterPdfJob&) = delete;

  // Each false but write_line's has failed the job with its reason.
  bool begin();
  // page counts from 0.
  bool start_page(const cups_page_header2_t& header, const pappl_media_col_t& media, unsigned page);
  // A failure is kept for the page's end, which fails the job with it.
  bool write_line(unsigned y, std::span<const unsigned char> line);
  bool end_page();
  // The finished PDF through the backend, as a document of format.
  bool deliver_pdf(const char* format);

  bool failed() const { return failed_; }
  std::size_t pages() const { return writer_.pages(); }

 private:
  bool fail(const std::string& message);

  pappl_job_t* job_;
  std::string path_;
  RemoveOnExit remove_;
  RasterPdfWriter writer_;
  bool failed_ = false;
  std::uint64_t pixels_ = 0;  // of the pages started so far
};

}  // namespace vellumix::printer_app
