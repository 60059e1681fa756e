/*
 * Turns pixel counts into points and fits an image of that size onto its page.
 */
#include "printer_app/pdf_page_layout.h"

#include <algorithm>

namespace vellumix::printer_app {

// The negated test also catches NaN, which fails both comparisons. 600 pixels at 300 dpi give 144
// points.
double pixels_to_points(unsigned pixels, double dpi) {
  if (!(dpi >= 1 && dpi <= 100000)) dpi = 72;
  return pixels * 72.0 / dpi;
}

PageLayout layout_image(double natural_width, double natural_height, const PdfPageSize& media,
                        ImagePlacement placement) {
  PageLayout layout;
  if (!media.known()) {
    layout.page = {natural_width, natural_height};
    layout.width = natural_width;
    layout.height = natural_height;
    return layout;
  }
  layout.page = media;
  // The smaller ratio fits both sides: 300 x 200 on 600 x 800 gives scale 2 and y = 200.
  double scale = std::min(media.width / natural_width, media.height / natural_height);
  if (placement == ImagePlacement::natural) scale = std::min(scale, 1.0);
  layout.width = natural_width * scale;
  layout.height = natural_height * scale;
  layout.x = (media.width - layout.width) / 2;
  layout.y = (media.height - layout.height) / 2;
  return layout;
}

}  // namespace vellumix::printer_app
