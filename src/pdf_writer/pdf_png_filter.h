#pragma once

// PNG's row filters, for decoded samples on their way back into a
// FlateDecode stream with Predictor 15: a filtered row compresses to a
// fraction of the raw one at zlib's fastest level, and PDF readers undo
// the filter as they inflate.
#include <cstddef>
#include <span>
#include <vector>

namespace vellumix::printer_app {

class PngRowFilter {
 public:
  // pixel_bytes: bytes of one whole pixel (at least 1); row_bytes: of a row.
  PngRowFilter(std::size_t pixel_bytes, std::size_t row_bytes);

  // The row filtered, its filter type byte first (1 + row_bytes bytes),
  // by the filter that libpng's own heuristic picks (the least sum of
  // absolute differences). Rows come top to bottom; the result stays valid
  // until the next call.
  std::span<const unsigned char> filter(const unsigned char* row);

 private:
  std::size_t pixel_bytes_;
  std::size_t row_bytes_;
  std::vector<unsigned char> previous_;  // zeros above the first row
  std::vector<unsigned char> out_[5];    // one candidate per filter type
};

// Undoes the PNG filter of type on row (row_bytes bytes, in place), given
// the row above it unfiltered (zeros above the first row); false for a
// type PNG does not have.
bool unfilter_png_row(unsigned char type, unsigned char* row, const unsigned char* above, std::size_t pixel_bytes,
                      std::size_t row_bytes);

}  // namespace vellumix::printer_app
