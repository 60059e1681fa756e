#include "pdf_writer/pdf_page_layout.h"

#include <algorithm>
#include <utility>

namespace vellumix::printer_app {

double pixels_to_points(unsigned pixels, double dpi) {
  if (!(dpi >= 1 && dpi <= 100000)) dpi = 72;
  return pixels * 72.0 / dpi;
}

ImageMatrix image_matrix(const PageLayout& l) {
  // Where the image's unit square (u right, v up, v = 1 its first row)
  // lands in the box's unit square, for each Exif orientation.
  static constexpr ImageMatrix kUnit[9] = {
      {1, 0, 0, 1, 0, 0},    // (unused)
      {1, 0, 0, 1, 0, 0},    // 1: as stored
      {-1, 0, 0, 1, 1, 0},   // 2: mirrored left to right
      {-1, 0, 0, -1, 1, 1},  // 3: half a turn
      {1, 0, 0, -1, 0, 1},   // 4: mirrored top to bottom
      {0, -1, -1, 0, 1, 1},  // 5: mirrored along the diagonal from the upper left
      {0, -1, 1, 0, 0, 1},   // 6: a quarter turn clockwise
      {0, 1, 1, 0, 0, 0},    // 7: mirrored along the other diagonal
      {0, 1, -1, 0, 1, 0},   // 8: a quarter turn counterclockwise
  };
  const ImageMatrix& m = kUnit[l.orientation >= 1 && l.orientation <= 8 ? l.orientation : 1];
  return {m.a * l.width, m.b * l.height, m.c * l.width, m.d * l.height, m.e * l.width + l.x,
          m.f * l.height + l.y};
}

PageLayout layout_image(double natural_width, double natural_height, PdfPageSize media,
                        ImagePlacement placement, bool turn_page_to_image) {
  PageLayout layout;
  if (!media.known()) {
    layout.page = {natural_width, natural_height};
    layout.width = natural_width;
    layout.height = natural_height;
    return layout;
  }
  if (turn_page_to_image && (natural_width > natural_height) != (media.width > media.height) &&
      natural_width != natural_height && media.width != media.height)
    std::swap(media.width, media.height);
  layout.page = media;
  const double across = media.width / natural_width, down = media.height / natural_height;
  double scale = placement == ImagePlacement::fill ? std::max(across, down) : std::min(across, down);
  if (placement == ImagePlacement::natural) scale = std::min(scale, 1.0);
  layout.width = natural_width * scale;
  layout.height = natural_height * scale;
  layout.x = (media.width - layout.width) / 2;
  layout.y = (media.height - layout.height) / 2;
  return layout;
}

}  // namespace vellumix::printer_app
