#pragma once

// A PNG with an alpha channel without decoding it: PNG's row filters work
// byte by byte on the same sample of the pixel to the left and of the row
// above, so the filtered colour bytes of a row, with the row's filter type,
// are the colour samples filtered the same way, and so are the alpha bytes.
// The image data is inflated and split into colour and alpha rows that
// PDF's FlateDecode with Predictor 15 reads; nothing is unfiltered or
// filtered again.
#include <cstdint>
#include <string>

#include "pdf_writer/pdf_temp_file.h"

namespace vellumix::printer_app {

struct PngAlphaLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned depth = 8;           // 8 or 16
  unsigned color_channels = 1;  // 1 (grey and alpha) or 3 (RGBA)
};

struct SplitPngAlpha {
  PdfTempFile color_file, alpha_file;
  FileRange color, alpha;  // compressed colour and alpha samples
};

// The zlib data (size bytes at the start of idat_fd) of a non-interlaced
// PNG of layout into out; false with the reason in error (a damaged file
// says so).
bool split_png_alpha(int idat_fd, std::uint64_t size, const PngAlphaLayout& layout, const std::string& temp_dir,
                     SplitPngAlpha& out, std::string& error);

}  // namespace vellumix::printer_app
