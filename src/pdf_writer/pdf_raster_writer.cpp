/*
 * Compresses CUPS raster lines as they arrive and turns each page's compressed stretch of a shared
 * temporary file into one PDF image. The calls work on a single State, whose flags hold them to
 * the order begin, pages, finish and whose failed flag makes later calls return at once.
 * start_page fixes the format and opens a compressed stream, write_line feeds it, and end_page
 * closes it and hands the resulting file range to the document. Nothing reaches the output
 * descriptor until finish writes the document.
 */
#include "pdf_writer/pdf_raster_writer.h"

#include <bit>
#include <optional>
#include <vector>

#include "base/unique_fd.h"
#include "pdf_writer/pdf_deflate.h"
#include "pdf_writer/pdf_document.h"
#include "pdf_writer/pdf_image_page.h"

namespace vellumix::printer_app {

namespace {

// cups_cspace_t values (cups/raster.h), spelled out so that this file needs
// no libcups.
enum : unsigned {
  kCupsW = 0,
  kCupsRgb = 1,
  kCupsK = 3,
  kCupsCmyk = 6,
  kCupsSw = 18,
  kCupsSrgb = 19,
  kCupsAdobeRgb = 20,
};

struct ColorModel {
  const char* color_space;
  unsigned components;
  bool inverted;  // 1 is full ink, not full light
};

// W and SW samples count light, as DeviceGray does, so they pass unchanged. K samples count ink,
// so they use the same DeviceGray but need the inverted flag. CMYK also counts ink, but so does
// DeviceCMYK, hence no inversion there.
std::optional<ColorModel> color_model(unsigned cups_color_space) {
  switch (cups_color_space) {
    case kCupsW:
    case kCupsSw:
      return ColorModel{"/DeviceGray", 1, false};
    case kCupsK:
      return ColorModel{"/DeviceGray", 1, true};
    case kCupsRgb:
    case kCupsSrgb:
    case kCupsAdobeRgb:
      return ColorModel{"/DeviceRGB", 3, false};
    case kCupsCmyk:
      return ColorModel{"/DeviceCMYK", 4, false};
    default:
      return std::nullopt;
  }
}

bool bits_taken(unsigned bits, unsigned components) {
  // Three-colour CUPS raster below 8 bits pads each pixel to four samples,
  // which no PDF image layout matches.
  if (components == 3) return bits == 8 || bits == 16;
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
}

}  // namespace

// The product is taken in 64 bits because width times bits times components can exceed an
// unsigned. Adding 7 rounds up to whole bytes: 10 pixels of 1-bit K are 10 bits, (10 + 7) / 8 = 2
// bytes. A width of 0 also gives 0, so start_page tests for that separately.
std::size_t raster_line_bytes(const RasterPageFormat& format) {
  auto model = color_model(format.cups_color_space);
  if (!model || !bits_taken(format.bits_per_color, model->components)) return 0;
  const std::uint64_t bits = std::uint64_t{format.width} * format.bits_per_color * model->components;
  return static_cast<std::size_t>((bits + 7) / 8);
}

struct RasterPdfWriter::State {
  std::string temp_dir;
  std::string error;
  bool failed = false;
  bool begun = false;
  bool finished = false;
  // The descriptor finish writes to. It is only borrowed here; owned_fd holds ownership when
  // begin_file created the file.
  int out_fd = -1;
  UniqueFd owned_fd;
  // Shared by all pages and needed until finish, because the document is given this file's
  // descriptor and a range for each image, not the pixels.
  PdfTempFile pixels;
  std::optional<PdfDocument> document;

  bool in_page = false;
  RasterPageFormat format;
  ColorModel model{};
  std::size_t line_bytes = 0;
  // The number of lines accepted so far, which is also the y the next line must have.
  unsigned next_y = 0;
  DeflateToFile deflate;
  std::vector<unsigned char> swapped;

  // Keeps the first message, since later failures are usually consequences of it. It returns false
  // so that callers can pass the result straight on.
  bool fail(std::string message) {
    if (!failed) error = std::move(message);
    failed = true;
    return false;
  }
};

RasterPdfWriter::RasterPdfWriter(std::string temp_dir) : state_(std::make_unique<State>()) {
  state_->temp_dir = std::move(temp_dir);
}

// Defaulted here and not in the header because unique_ptr can delete State only where the type is
// complete.
RasterPdfWriter::~RasterPdfWriter() = default;

// Counts finished pages only, as end_page is what adds one; messages about the page in progress
// therefore use pages() + 1.
std::size_t RasterPdfWriter::pages() const { return state_->document ? state_->document->pages() : 0; }

const std::string& RasterPdfWriter::error() const { return state_->error; }

bool RasterPdfWriter::begin(int pdf_fd) {
  State& s = *state_;
  if (s.failed) return false;
  if (s.begun) return s.fail("the PDF was begun already");
  std::string error;
  if (!s.pixels.open(s.temp_dir, error)) return s.fail(error);
  if (!catch_pdf_errors("cannot start a PDF", error, [&] {
        s.document.emplace();
        return true;
      }))
    return s.fail(error);
  s.out_fd = pdf_fd;
  s.begun = true;
  return true;
}

bool RasterPdfWriter::begin_file(const std::string& pdf_path) {
  State& s = *state_;
  if (s.failed) return false;
  std::string error;
  UniqueFd fd(create_pdf_file(pdf_path, error));
  if (!fd) return s.fail(error);
  // begin stores just the descriptor's number, which stays valid when ownership moves into
  // owned_fd on the next line.
  if (!begin(fd.get())) return false;
  s.owned_fd = std::move(fd);
  return true;
}

bool RasterPdfWriter::start_page(const RasterPageFormat& format) {
  State& s = *state_;
  if (s.failed) return false;
  if (!s.begun || s.finished) return s.fail("a raster page outside the PDF");
  if (s.in_page) return s.fail("a raster page started before the last one ended");
  const std::string page = "page " + std::to_string(pages() + 1);
  auto model = color_model(format.cups_color_space);
  if (!model) return s.fail(page + ": raster colour space " + std::to_string(format.cups_color_space) + " not taken");
  if (!bits_taken(format.bits_per_color, model->components))
    return s.fail(page + ": " + std::to_string(format.bits_per_color) + " bits per colour not taken for this colour space");
  if (format.width == 0 || format.height == 0) return s.fail(page + ": raster page without pixels");
  std::string error;
  // Each page gets its own compressed stream, so its range in the temporary file can stand as one
  // image's data.
  if (!s.deflate.start(s.pixels, error)) return s.fail(error);
  s.format = format;
  s.model = *model;
  // Cannot be 0 here: the colour space, the bit depth and the width have been checked above.
  s.line_bytes = raster_line_bytes(format);
  s.next_y = 0;
  s.in_page = true;
  if (format.bits_per_color == 16 && std::endian::native != std::endian::big) s.swapped.resize(s.line_bytes);
  return true;
}

bool RasterPdfWriter::write_line(unsigned y, std::span<const unsigned char> line) {
  State& s = *state_;
  if (s.failed) return false;
  if (!s.in_page) return s.fail("a raster line outside a page");
  if (y != s.next_y || y >= s.format.height)
    return s.fail("raster line " + std::to_string(y) + " out of order (line " + std::to_string(s.next_y) +
                  " of " + std::to_string(s.format.height) + " expected)");
  // A longer line is accepted, and whatever follows line_bytes is left out of the image.
  if (line.size() < s.line_bytes)
    return s.fail("raster line " + std::to_string(y) + " has " + std::to_string(line.size()) + " bytes, not " +
                  std::to_string(s.line_bytes));
  const unsigned char* data = line.data();
  if (!s.swapped.empty()) {
    // PDF images hold 16-bit samples high byte first.
    for (std::size_t i = 0; i + 1 < s.line_bytes; i += 2) {
      s.swapped[i] = data[i + 1];
      s.swapped[i + 1] = data[i];
    }
    data = s.swapped.data();
  }
  std::string error;
  if (!s.deflate.write(data, s.line_bytes, error)) return s.fail(error);
  ++s.next_y;
  return true;
}

bool RasterPdfWriter::end_page() {
  State& s = *state_;
  if (s.failed) return false;
  if (!s.in_page) return s.fail("a raster page ended that was not started");
  // The image is declared with the full height, so its data must hold exactly that many lines.
  if (s.next_y != s.format.height)
    return s.fail("page " + std::to_string(pages() + 1) + " ended after " + std::to_string(s.next_y) + " of " +
                  std::to_string(s.format.height) + " lines");
  std::string error;
  FileRange range;
  if (!s.deflate.finish(range, error)) return s.fail(error);
  s.in_page = false;

  PdfImageFormat image;
  image.width = s.format.width;
  image.height = s.format.height;
  image.bits_per_component = s.format.bits_per_color;
  image.color_space = s.model.color_space;
  image.inverted = s.model.inverted;
  // Width and height are converted with their own resolutions, so a page of 600 by 300 dpi keeps
  // its proportions.
  const PageLayout layout =
      layout_image(pixels_to_points(s.format.width, s.format.x_dpi),
                   pixels_to_points(s.format.height, s.format.y_dpi), s.format.media, ImagePlacement::natural);
  if (!catch_pdf_errors("cannot add a page to the PDF", error, [&] {
        s.document->add_page(layout, s.document->add_image(image, s.pixels.fd(), range));
        return true;
      }))
    return s.fail(error);
  return true;
}

bool RasterPdfWriter::finish() {
  State& s = *state_;
  if (s.failed) return false;
  if (!s.begun) return s.fail("the PDF was not begun");
  if (s.finished) return s.fail("the PDF was finished already");
  if (s.in_page) return s.fail("the PDF was finished inside a page");
  if (pages() == 0) return s.fail("no raster pages");
  std::string error;
  if (!catch_pdf_errors("cannot write the PDF", error, [&] {
        s.document->write(s.out_fd);
        return true;
      }))
    return s.fail(error);
  // Set only after the write succeeded; from then on start_page and a second finish are refused.
  s.finished = true;
  return true;
}

}  // namespace vellumix::printer_app
