/*
 * Puts a JPEG on a PDF page without decoding it: the header supplies size, colour and resolution,
 * and the file's own bytes become the image stream under /DCTDecode. The layout is settled before
 * the document is built, and a failure returns false with its reason in error.
 */
#include <cerrno>
#include <cstring>

#include "base/unique_file.h"
#include "pdf_writer/pdf_document.h"
#include "pdf_writer/pdf_image_page.h"
#include "pdf_writer/pdf_jpeg_header.h"

namespace vellumix::printer_app {

bool jpeg_to_pdf(const std::string& jpeg_path, const ImagePageOptions& options, int pdf_fd,
                 std::string& error) {
  UniqueFile file(std::fopen(jpeg_path.c_str(), "rbe"));
  if (!file) {
    error = "cannot open " + jpeg_path + ": " + std::strerror(errno);
    return false;
  }
  JpegHeader header;
  if (!read_jpeg_header(file.get(), header, error)) {
    // A failed read can look like a bad header, so the stream's error flag decides which reason
    // the caller gets.
    if (std::ferror(file.get())) error = "cannot read " + jpeg_path + ": " + std::strerror(errno);
    return false;
  }

  PdfImageFormat format;
  format.width = header.width;
  format.height = header.height;
  format.bits_per_component = 8;
  format.color_space = header.components == 1 ? "/DeviceGray"
                       : header.components == 3 ? "/DeviceRGB"
                                                : "/DeviceCMYK";
  format.filter = "/DCTDecode";
  // Adobe's programs store CMYK JPEG samples inverted and say so with
  // their APP14 segment; PDF readers decode the samples as they are.
  format.inverted = header.components == 4 && header.adobe;

  // Photos say how the camera was held; the page shows them upright.
  const bool turned = header.orientation >= 5;
  // Both sizes are as stored; orientations 5 to 8 swap them for the layout. At 300 dpi, 4000 x
  // 3000 pixels are 960 x 720 points, laid out as 720 x 960 when turned.
  const double width = pixels_to_points(header.width, header.x_dpi);
  const double height = pixels_to_points(header.height, header.y_dpi);
  PageLayout layout = layout_image(turned ? height : width, turned ? width : height, options.media,
                                   options.placement, options.turn_page_to_image);
  // layout_image leaves this at 1, so it has to be set afterwards.
  layout.orientation = header.orientation;
  return catch_pdf_errors("cannot make a PDF of the JPEG image", error, [&] {
    PdfDocument document;
    const PdfDocument::Image image = document.add_image(format, ::fileno(file.get()),
                                                {0, header.length});
    document.add_page(layout, image);
    document.write(pdf_fd);
    return true;
  });
}

}  // namespace vellumix::printer_app
