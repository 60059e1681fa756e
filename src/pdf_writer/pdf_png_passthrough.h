#pragma once

// PNG data as a PDF writer embeds it: a PNG without alpha and without
// interlacing is zlib data with PNG row filters, which PDF's FlateDecode
// with Predictor 15 reads as it is. Its IDAT data goes into the PDF
// unchanged: nothing is decoded or compressed again.
#include <cstdio>
#include <string>

#include "pdf_writer/pdf_image_page.h"

namespace vellumix::printer_app {

enum class PngPassThrough {
  made,    // the PDF is written
  failed,  // error says why (a damaged file, a write that failed)
  decode,  // a kind this does not take (alpha, interlacing, partial palette transparency): decode it
};

// file is read from its start.
PngPassThrough png_passthrough_to_pdf(std::FILE* file, const ImagePageOptions& options, int pdf_fd,
                                      std::string& error);

}  // namespace vellumix::printer_app
