#pragma once

// PNG data as a PDF writer embeds it: a PNG without interlacing is zlib
// data with PNG row filters, which PDF's FlateDecode with Predictor 15
// reads as it is. Without alpha its IDAT data goes into the PDF unchanged;
// with alpha it is split into colour and alpha rows, still filtered
// (pdf_png_alpha_split.h).
#include <cstdio>
#include <string>

#include "pdf_writer/pdf_image_page.h"

namespace vellumix::printer_app {

enum class PngPassThrough {
  made,    // the PDF is written
  failed,  // error says why (a damaged file, a write that failed)
  decode,  // a kind this does not take (interlacing, partial palette transparency): decode it
};

// file is read from its start.
PngPassThrough png_passthrough_to_pdf(std::FILE* file, const ImagePageOptions& options, int pdf_fd,
                                      std::string& error);

}  // namespace vellumix::printer_app
