/*
 * Turns a PNG into a one-page PDF. The pass-through that reuses the PNG's compressed data is tried
 * first; only when it asks for decoding is the file rewound and read through libpng. Decoded rows
 * then go top to bottom through a splitter, which filters and compresses colour and alpha into
 * separate temporary files, and these become the page's image and its soft mask. The splitter has
 * to be started before rows are added and finished before its ranges are used.
 */
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <span>
#include <vector>

#include "base/unique_file.h"
#include "pdf_writer/pdf_deflate.h"
#include "pdf_writer/pdf_document.h"
#include "pdf_writer/pdf_image_page.h"
#include "pdf_writer/pdf_png_filter.h"
#include "pdf_writer/pdf_png_passthrough.h"

namespace vellumix::printer_app {

namespace {

// Larger images are refused rather than filling the disk or memory: 2^28
// pixels is a 16384 x 16384 picture; an interlaced one must be held whole.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;
// An interlaced picture is decoded whole: at most 64 MiB of it, whatever
// its size, so that one job cannot take the machine's memory; a larger one
// is refused.
constexpr std::uint64_t kMaxInterlacedBytes = std::uint64_t{64} << 20;

// libpng reports errors by longjmp; the functions that call it below hold
// nothing that needs a destructor, and the reason is kept here.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // Holds a copy of libpng's text, which need not outlive the jump.
  char message[256] = "";

  // Runs on each way out of png_to_pdf, also when creating the info struct failed and only png is
  // set.
  ~PngReader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// libpng requires that an error handler does not return, hence the jump to the setjmp of whichever
// reading function is active. A text longer than 255 characters is cut off.
void on_png_error(png_structp png, png_const_charp text) {
  auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(reader->message, sizeof reader->message, "%s", text);
  png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to stderr.
void on_png_warning(png_structp, png_const_charp) {}

// Describes the rows as libpng will deliver them after its conversions, not as the file stores
// them. A resolution of 0 means unknown, which pixels_to_points takes as 72 dpi.
struct PngShape {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int channels = 0;
  bool alpha = false;
  bool interlaced = false;
  double x_dpi = 0;
  double y_dpi = 0;
  std::size_t row_bytes = 0;
};

// Reads the header and asks libpng for grey or RGB samples of 8 or 16
// bits, with any transparency as an alpha channel.
bool read_png_header(PngReader& r, std::FILE* file, PngShape& shape) {
  // A jump target dies with the function that set it, so each function that reads through libpng
  // sets its own. After a jump it returns at once and uses none of its locals.
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_init_io(r.png, file);
  png_read_info(r.png, r.info);
  int color_type = png_get_color_type(r.png, r.info);
  int depth = png_get_bit_depth(r.png, r.info);
  // Conversions have to be requested before png_read_update_info, and the shape read after it. A
  // palette picture with a tRNS chunk thus reports 8 bits and 4 channels, although it stores one
  // index per pixel.
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
  if (color_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
  if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
  // libpng returns the number of passes: 7 for an interlaced picture, else 1.
  shape.interlaced = png_set_interlace_handling(r.png) > 1;
  png_read_update_info(r.png, r.info);
  shape.width = png_get_image_width(r.png, r.info);
  shape.height = png_get_image_height(r.png, r.info);
  shape.bit_depth = png_get_bit_depth(r.png, r.info);
  shape.channels = png_get_channels(r.png, r.info);
  shape.alpha = (png_get_color_type(r.png, r.info) & PNG_COLOR_MASK_ALPHA) != 0;
  shape.row_bytes = png_get_rowbytes(r.png, r.info);
  png_uint_32 x_ppu = 0, y_ppu = 0;
  int unit = 0;
  if (png_get_pHYs(r.png, r.info, &x_ppu, &y_ppu, &unit) && unit == PNG_RESOLUTION_METER) {
    // pHYs counts pixels per metre and an inch is 0.0254 m: 11811 becomes 299.9994 dpi. Without a
    // metre unit the values give only an aspect ratio and are ignored.
    shape.x_dpi = x_ppu * 0.0254;
    shape.y_dpi = y_ppu * 0.0254;
  }
  return true;
}

bool read_png_row(PngReader& r, unsigned char* row) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_row(r.png, row, nullptr);
  return true;
}

// Runs all interlace passes, so rows must point to the buffers of the whole picture.
bool read_png_image(PngReader& r, unsigned char** rows) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_image(r.png, rows);
  return true;
}

// Splits rows into colour and alpha samples and compresses each, filtered
// as PNG filters rows: with fast compression that keeps the PDF near the
// PNG's size, where unfiltered samples at the default level took most of
// the job's time and came out larger. (Interlaced pictures and palettes
// with partial transparency come this way; see pdf_png_alpha_split.h.)
class PngSplitter {
 public:
  explicit PngSplitter(const PngShape& shape)
      : shape_(shape),
        sample_bytes_(static_cast<std::size_t>(shape.bit_depth / 8)),
        color_channels_(static_cast<std::size_t>(shape.channels - (shape.alpha ? 1 : 0))),
        color_row_(shape.width * color_channels_ * sample_bytes_),
        alpha_row_(shape.alpha ? shape.width * sample_bytes_ : 0),
        color_filter_(color_channels_ * sample_bytes_, color_row_.size()),
        alpha_filter_(sample_bytes_, alpha_row_.size()),
        speed_(sample_bytes_ == 1 ? DeflateToFile::Speed::fast_runs : DeflateToFile::Speed::fast) {}

  // Comes before the first add_row. The alpha file and its compressor are started only for
  // pictures with alpha, and add_row and finish test the same flag.
  bool start(const std::string& temp_dir, std::string& error) {
    if (!color_file_.open(temp_dir, error) || !color_.start(color_file_, error, speed_)) return false;
    if (shape_.alpha && (!alpha_file_.open(temp_dir, error) || !alpha_.start(alpha_file_, error, speed_)))
      return false;
    return true;
  }

  bool add_row(const unsigned char* row, std::string& error) {
    // Without alpha the samples already lie side by side, so the row is filtered without a copy.
    if (!shape_.alpha) return write(color_, color_filter_.filter(row), error);
    const std::size_t pixel = (color_channels_ + 1) * sample_bytes_;
    const std::size_t color = color_channels_ * sample_bytes_;
    for (std::size_t x = 0; x < shape_.width; ++x) {
      // For 8-bit RGBA, pixel is 4 and color is 3: pixel 2 takes its colour from bytes 8 to 10 and
      // its alpha from byte 11.
      std::memcpy(&color_row_[x * color], row + x * pixel, color);
      std::memcpy(&alpha_row_[x * sample_bytes_], row + x * pixel + color, sample_bytes_);
    }
    return write(color_, color_filter_.filter(color_row_.data()), error) &&
           write(alpha_, alpha_filter_.filter(alpha_row_.data()), error);
  }

  bool finish(std::string& error) {
    // The ranges are filled in here; before this call they hold nothing of use.
    return color_.finish(color_range_, error) && (!shape_.alpha || alpha_.finish(alpha_range_, error));
  }

  int color_fd() const { return color_file_.fd(); }
  int alpha_fd() const { return alpha_file_.fd(); }
  const FileRange& color_range() const { return color_range_; }
  const FileRange& alpha_range() const { return alpha_range_; }
  std::size_t color_channels() const { return color_channels_; }

 private:

  static bool write(DeflateToFile& to, std::span<const unsigned char> row, std::string& error) {
    return to.write(row.data(), row.size(), error);
  }

  PngShape shape_;
  // Members are initialised in the order declared here: the row buffers need the two sizes above
  // them, and the filters take their row lengths from the buffers. Reordering them would read
  // uninitialised values.
  std::size_t sample_bytes_;
  std::size_t color_channels_;
  std::vector<unsigned char> color_row_, alpha_row_;
  PngRowFilter color_filter_, alpha_filter_;
  DeflateToFile::Speed speed_;
  PdfTempFile color_file_, alpha_file_;
  DeflateToFile color_, alpha_;
  FileRange color_range_, alpha_range_;
};

}  // namespace

bool png_to_pdf(const std::string& png_path, const ImagePageOptions& options, int pdf_fd,
                std::string& error) {
  UniqueFile file(std::fopen(png_path.c_str(), "rbe"));
  if (!file) {
    error = "cannot open " + png_path + ": " + std::strerror(errno);
    return false;
  }
  // Only decode goes on below; made and failed are final, and failed has set error.
  switch (png_passthrough_to_pdf(file.get(), options, pdf_fd, error)) {
    case PngPassThrough::made: return true;
    case PngPassThrough::failed: return false;
    case PngPassThrough::decode: break;
  }
  // The pass-through may have stopped at any chunk, so reading starts over from the signature.
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
    error = "cannot read " + png_path + ": " + std::strerror(errno);
    return false;
  }
  unsigned char signature[8];
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    error = "not a PNG file";
    return false;
  }
  PngReader r;
  // &r comes back in on_png_error as the error pointer, so r has to stay in place as long as png
  // is used.
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, on_png_error, on_png_warning);
  if (r.png != nullptr) r.info = png_create_info_struct(r.png);
  if (r.png == nullptr || r.info == nullptr) throw std::bad_alloc();
  // The signature is already consumed; without this libpng would look for it in the first chunk.
  png_set_sig_bytes(r.png, 8);
  // A chunk's stated length is the sender's word, and libpng allocates a
  // text chunk's before reading it: the text, profile and other chunks
  // that the page does not use are skipped unread.
  static const png_byte kUnused[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0tIME\0hIST\0sBIT\0sCAL\0pCAL\0oFFs";
  // Each name takes 5 bytes with its NUL, the last one ending in the literal's own: 60 / 5 = 12
  // names. A name of another length would break the count.
  png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, kUnused, static_cast<int>(sizeof kUnused / 5));

  PngShape shape;
  if (!read_png_header(r, file.get(), shape)) {
    error = std::string("damaged PNG file: ") + r.message;
    return false;
  }
  // Multiplied in 64 bits, because two 32-bit sizes could wrap to a small product.
  if (std::uint64_t{shape.width} * shape.height > kMaxPixels) {
    error = "PNG image too large (" + std::to_string(shape.width) + " x " + std::to_string(shape.height) +
            " pixels)";
    return false;
  }

  PngSplitter splitter(shape);
  if (!splitter.start(options.temp_dir, error)) return false;
  if (shape.interlaced) {
    // A 4096 x 4096 picture of 8-bit RGBA needs exactly 64 MiB and is still accepted.
    if (std::uint64_t{shape.row_bytes} * shape.height > kMaxInterlacedBytes) {
      error = "interlaced PNG image too large to read (" + std::to_string(shape.width) + " x " +
              std::to_string(shape.height) + " pixels need more than 64 MiB)";
      return false;
    }
    std::vector<unsigned char> pixels(shape.row_bytes * shape.height);
    std::vector<unsigned char*> rows(shape.height);
    for (std::size_t y = 0; y < shape.height; ++y) rows[y] = &pixels[y * shape.row_bytes];
    if (!read_png_image(r, rows.data())) {
      error = std::string("damaged PNG file: ") + r.message;
      return false;
    }
    // An interlaced row is complete only after the last pass, so compression waits until the whole
    // picture is decoded.
    for (std::size_t y = 0; y < shape.height; ++y)
      if (!splitter.add_row(rows[y], error)) return false;
  } else {
    // One buffer serves all rows, since the filter keeps its own copy of the row above.
    std::vector<unsigned char> row(shape.row_bytes);
    for (std::size_t y = 0; y < shape.height; ++y) {
      if (!read_png_row(r, row.data())) {
        error = std::string("damaged PNG file: ") + r.message;
        return false;
      }
      if (!splitter.add_row(row.data(), error)) return false;
    }
  }
  if (!splitter.finish(error)) return false;

  PdfImageFormat color;
  color.width = shape.width;
  color.height = shape.height;
  color.bits_per_component = static_cast<unsigned>(shape.bit_depth);
  color.color_space = splitter.color_channels() == 1 ? "/DeviceGray" : "/DeviceRGB";
  // Has to match the pixel size the colour filter was built with, or readers would undo the filter
  // with the wrong left neighbour.
  color.png_predictor_colors = static_cast<unsigned>(splitter.color_channels());
  // The mask shares size and bit depth with the colour and differs only in having one grey sample
  // per pixel.
  PdfImageFormat alpha = color;
  alpha.color_space = "/DeviceGray";
  alpha.png_predictor_colors = 1;

  const PageLayout layout = layout_image(pixels_to_points(shape.width, shape.x_dpi),
                                         pixels_to_points(shape.height, shape.y_dpi), options.media,
                                         options.placement, options.turn_page_to_image);
  return catch_pdf_errors("cannot make a PDF of the PNG image", error, [&] {
    PdfDocument document;
    // The mask is added first because the colour image is given its handle.
    const PdfDocument::Image mask = shape.alpha
                                        ? document.add_image(alpha, splitter.alpha_fd(), splitter.alpha_range())
                                        : PdfDocument::kNoImage;
    document.add_page(layout, document.add_image(color, splitter.color_fd(), splitter.color_range(), mask));
    document.write(pdf_fd);
    return true;
  });
}

}  // namespace vellumix::printer_app
