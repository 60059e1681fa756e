#pragma once

namespace vellumix::printer_app {

// A page size in PDF points (1/72 inch). Zero means unknown: the page then
// takes the size of what it shows.
struct PdfPageSize {
  double width = 0;
  double height = 0;

  bool known() const { return width > 0 && height > 0; }

  // IPP media-col sizes (and PAPPL's media) count hundredths of millimetres.
  static PdfPageSize from_hundredths_mm(int width, int length) {
    return {width * 72.0 / 2540.0, length * 72.0 / 2540.0};
  }
};

// How an image sits on its page; it always keeps its aspect ratio and is
// centred.
enum class ImagePlacement {
  fit,      // as large as the page allows, all of it shown
  fill,     // covering the whole page, cut off at two edges
  natural,  // at the size its resolution gives, shrunk when the page is smaller
};

}  // namespace vellumix::printer_app
