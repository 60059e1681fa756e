#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "pdf_writer/pdf_page_size.h"

namespace vellumix::printer_app {

// One raster page as a CUPS page header describes it (cupsWidth,
// cupsHeight, cupsBitsPerColor, cupsColorSpace, HWResolution), pixels
// chunky (interleaved), each line starting on a byte.
struct RasterPageFormat {
  unsigned width = 0;               // pixels per line
  unsigned height = 0;              // lines
  unsigned bits_per_color = 8;      // 1, 2, 4, 8 or 16; 16-bit samples in the host's byte order,
                                    // as cupsRasterReadPixels hands them out
  unsigned cups_color_space = 18;   // a cups_cspace_t: CUPS_CSPACE_W, SW, K, RGB, SRGB, ADOBERGB, CMYK
  unsigned x_dpi = 0;
  unsigned y_dpi = 0;
  PdfPageSize media;                // unknown: the page is pixels / resolution
};

// Bytes in one line of such a page (0 when the format is not one taken).
std::size_t raster_line_bytes(const RasterPageFormat& format);

// Turns raster pages into a PDF, one image per page, as they stream in:
//
//   RasterPdfWriter w(temp_dir);
//   w.begin(fd);                        // or w.begin_file(path)
//   for each page: w.start_page(format); w.write_line(y, line) for y = 0..height-1; w.end_page();
//   w.finish();                         // the PDF is complete only now
//
// Every call returns false once anything failed; error() says what. The
// compressed pixels of all pages wait in one unnamed temporary file until
// finish, so memory holds at most a line and (while finish writes it) one
// page's compressed image. The image is placed at its natural size
// (shrunk when the media is smaller), centred on a page of the media's size.
class RasterPdfWriter {
 public:
  explicit RasterPdfWriter(std::string temp_dir = {});  // empty: $TMPDIR or /tmp
  ~RasterPdfWriter();
  RasterPdfWriter(const RasterPdfWriter&) = delete;
  RasterPdfWriter& operator=(const RasterPdfWriter&) = delete;

  // pdf_fd stays the caller's and must stay open until finish.
  bool begin(int pdf_fd);
  // A new file at path, as create_pdf_file makes it; the caller removes it
  // when the writer failed.
  bool begin_file(const std::string& pdf_path);

  bool start_page(const RasterPageFormat& format);
  // Lines come in order, y from 0; line holds at least raster_line_bytes.
  bool write_line(unsigned y, std::span<const unsigned char> line);
  // Fails when the page got fewer lines than its height.
  bool end_page();
  // Writes the whole PDF; fails when no page was made.
  bool finish();

  std::size_t pages() const;
  const std::string& error() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vellumix::printer_app
