#pragma once

#include "pdf_writer/pdf_page_size.h"

namespace vellumix::printer_app {

// Where an image goes on its page, in points from the page's lower left.
struct PageLayout {
  PdfPageSize page;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  unsigned orientation = 1;  // how the stored image turns to fill that box, as Exif counts (1 to 8)
};

// The matrix [a b c d e f] that puts the image's unit square into the
// layout's box, turned or mirrored as its orientation says.
struct ImageMatrix {
  double a, b, c, d, e, f;
};
ImageMatrix image_matrix(const PageLayout& layout);

// The page for an image of natural_width x natural_height points (its
// pixels at its resolution, as it is viewed: turned when its orientation
// says so): the media when known, else the image's own
// size; the image keeps its aspect ratio and is centred. With
// turn_page_to_image, the media is turned when the image is wide and the
// media tall, or the reverse.
PageLayout layout_image(double natural_width, double natural_height, PdfPageSize media,
                        ImagePlacement placement, bool turn_page_to_image = false);

// Points for pixels at dpi (72 dpi when the resolution is unknown or absurd).
double pixels_to_points(unsigned pixels, double dpi);

}  // namespace vellumix::printer_app
