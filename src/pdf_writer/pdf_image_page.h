#pragma once

#include <string>

#include "pdf_writer/pdf_page_size.h"

namespace vellumix::printer_app {

struct ImagePageOptions {
  PdfPageSize media;  // unknown: the page is the image's own size
  ImagePlacement placement = ImagePlacement::fit;
  // A wide image on a tall medium (or a tall one on a wide medium) gets a
  // page of the media's size turned a quarter, so that it shows larger.
  bool turn_page_to_image = false;
  std::string temp_dir;  // for decoded pixels on their way into the PDF; empty: $TMPDIR or /tmp
};

// Each writes a one-page PDF showing the image to pdf_fd (written from its
// current position, left open) and returns true; on failure returns false
// with a one-line reason in error, and what was written is no PDF.
//
// The JPEG data goes into the PDF as it is (DCTDecode), never re-encoded:
// baseline or progressive, grey, YCbCr/RGB or CMYK, 8 bits. A photo is
// shown upright as its Exif orientation says; what a phone appends after
// the JPEG data stays out.
bool jpeg_to_pdf(const std::string& jpeg_path, const ImagePageOptions& options, int pdf_fd,
                 std::string& error);

// Grey, grey with alpha, RGB, RGBA or palette PNGs of any depth; 16-bit
// samples stay 16-bit, alpha (or a transparent colour) becomes a soft mask.
bool png_to_pdf(const std::string& png_path, const ImagePageOptions& options, int pdf_fd,
                std::string& error);

// A new file for a PDF at path (mode 0600; fails when anything, a link
// included, is already there). Returns the descriptor, or -1 with the reason
// in error. The caller closes it, and removes the file when what it wrote
// failed.
int create_pdf_file(const std::string& path, std::string& error);

}  // namespace vellumix::printer_app
