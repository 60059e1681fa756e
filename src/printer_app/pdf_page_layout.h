#pragma once

#include "printer_app/pdf_page_size.h"

namespace vellumix::printer_app {

// Where an image goes on its page, in points from the page's lower left.
struct PageLayout {
  PdfPageSize page;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The page for an image of natural_width x natural_height points (its
// pixels at its resolution): the media when known, else the image's own
// size; the image keeps its aspect ratio and is centred.
PageLayout layout_image(double natural_width, double natural_height, const PdfPageSize& media,
                        ImagePlacement placement);

// Points for pixels at dpi (72 dpi when the resolution is unknown or absurd).
double pixels_to_points(unsigned pixels, double dpi);

}  // namespace vellumix::printer_app
