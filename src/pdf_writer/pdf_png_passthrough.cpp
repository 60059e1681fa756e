/*
 * Makes a PDF from a PNG while keeping its compressed pixels. One walk over the chunks checks
 * their order and CRCs, gathers size, palette, transparency and resolution, and joins the IDAT
 * data in a temporary file. That data then goes into the PDF as it is, or is first split into
 * colour and alpha streams. Pictures this way cannot carry are handed back with decode, and this
 * happens before anything is written to pdf_fd, so the caller can start over.
 */
#include "pdf_writer/pdf_png_passthrough.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pdf_writer/pdf_document.h"
#include "pdf_writer/pdf_png_alpha_split.h"
#include "pdf_writer/pdf_png_chunk.h"
#include "pdf_writer/pdf_temp_file.h"

namespace vellumix::printer_app {
namespace {

constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;
// No chunk this reads whole (header, palette, transparency, resolution) is
// larger; IDAT data is copied in pieces.
constexpr std::uint32_t kMaxSmallChunk = 1024;

// Filled from the chunks as the walk meets them. palette and transparency hold raw chunk bytes,
// and a resolution of 0 means that none was given.
struct PngFacts {
  std::uint32_t width = 0, height = 0;
  unsigned depth = 0, color_type = 0;
  bool interlaced = false;
  std::string palette;
  std::string transparency;
  bool have_transparency = false;
  double x_dpi = 0, y_dpi = 0;
};

// The pairs PNG allows: 0 is grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. Checking them here
// keeps the shift by depth in color_key within 16 bits.
bool depth_fits(unsigned color_type, unsigned depth) {
  switch (color_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 2: return depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// The colour-key mask for a transparency chunk; false when the picture has
// partial transparency (a soft mask is needed).
bool color_key(const PngFacts& png, std::vector<unsigned>& mask) {
  const auto& t = png.transparency;
  // Only the low depth bits of a 16-bit tRNS value count: at depth 1 max is 1, at depth 8 it is
  // 255.
  const unsigned max = (1u << png.depth) - 1;
  if (png.color_type == 0 || png.color_type == 2) {
    const std::size_t samples = png.color_type == 0 ? 1 : 3;
    if (t.size() != samples * 2) return false;
    for (std::size_t i = 0; i < samples; ++i) {
      const unsigned v = ((static_cast<unsigned char>(t[2 * i]) << 8) | static_cast<unsigned char>(t[2 * i + 1])) & max;
      // A mask holds a lowest and a highest value per sample; pushing v twice hides exactly that
      // value. An 8-bit grey key of 255 gives 255 255, and an RGB key gives six numbers.
      mask.push_back(v);
      mask.push_back(v);
    }
    return true;
  }
  // A palette: entries fully transparent are hidden, others must be opaque.
  for (std::size_t i = 0; i < t.size(); ++i) {
    const unsigned char alpha = static_cast<unsigned char>(t[i]);
    if (alpha == 255) continue;
    if (alpha != 0) return false;
    mask.push_back(static_cast<unsigned>(i));
    mask.push_back(static_cast<unsigned>(i));
  }
  return true;
}

}  // namespace

PngPassThrough png_passthrough_to_pdf(std::FILE* file, const ImagePageOptions& options, int pdf_fd,
                                      std::string& error) {
  auto damaged = [&](const std::string& why) {
    error = "damaged PNG file: " + why;
    return PngPassThrough::failed;
  };
  if (!read_png_signature(file)) {
    error = "not a PNG file";
    return PngPassThrough::failed;
  }
  PngFacts png;
  PdfTempFile data;
  bool have_header = false, have_data = false, data_ended = false;
  std::vector<unsigned char> chunk;
  for (;;) {
    PngChunkHead head;
    if (!read_png_chunk_head(file, head)) return damaged("it ends before its IEND chunk");
    const std::uint32_t length = head.length;
    const char* const type = head.type;
    // PNG limits lengths to 31 bits, which also lets the length fit the long that fseek takes.
    if (length > 0x7fffffffu) return damaged("a chunk longer than PNG allows");
    const bool is_data = std::strcmp(type, "IDAT") == 0;
    if (!have_header && std::strcmp(type, "IHDR") != 0) return damaged("no IHDR chunk first");
    if (is_data && data_ended) return damaged("IDAT chunks apart");
    // The first other chunk after image data closes it, so a later IDAT is refused: PNG requires
    // them to be consecutive.
    if (!is_data && have_data) data_ended = true;
    // The CRC covers the type and the data but not the length field.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (is_data) {
      // The file is opened at the first IDAT only. The IDAT chunks together hold a single zlib
      // stream, cut at arbitrary places, so appending their contents restores it.
      if (!have_data && !data.open(options.temp_dir, error)) return PngPassThrough::failed;
      have_data = true;
      unsigned char piece[65536];
      std::uint32_t left = length;
      while (left > 0) {
        // A short read is fine, as left counts down by what arrived; only zero bytes mean the file
        // has ended or failed.
        const std::size_t n = std::fread(piece, 1, left < sizeof piece ? left : sizeof piece, file);
        if (n == 0) return damaged("it ends inside an IDAT chunk");
        crc = crc32(crc, piece, static_cast<uInt>(n));
        if (!data.append(piece, n, error)) return PngPassThrough::failed;
        left -= static_cast<std::uint32_t>(n);
      }
    } else {
      const bool used = std::strcmp(type, "IHDR") == 0 || std::strcmp(type, "PLTE") == 0 ||
                        std::strcmp(type, "tRNS") == 0 || std::strcmp(type, "pHYs") == 0;
      // Bit 0x20 makes the first letter lower case, which in PNG marks a chunk that may be
      // ignored. An unknown upper-case one can change what the pixels mean, so it is left to the
      // decoder.
      if (!used && !(type[0] & 0x20) && std::strcmp(type, "IEND") != 0) return PngPassThrough::decode;
      // Checked before the buffer is resized, so a stated length cannot make it grow past 1024
      // bytes. The largest palette takes 768.
      if (used && length > kMaxSmallChunk) return damaged(std::string(type) + " chunk too long");
      if (used) {
        chunk.resize(length);
        if (length > 0 && std::fread(chunk.data(), 1, length, file) != length) return damaged("it ends inside a chunk");
        crc = crc32(crc, chunk.data(), length);
      } else if (length > 0 && std::fseek(file, static_cast<long>(length), SEEK_CUR) != 0) {
        return damaged("it ends inside a chunk");
      }
      if (std::strcmp(type, "IHDR") == 0) {
        // have_header is already set when a second IHDR comes, so that one fails here too.
        if (length != 13 || have_header) return damaged("a bad IHDR chunk");
        have_header = true;
        png.width = png_be32(&chunk[0]);
        png.height = png_be32(&chunk[4]);
        png.depth = chunk[8];
        png.color_type = chunk[9];
        png.interlaced = chunk[12] != 0;
        if (png.width == 0 || png.height == 0 || png.width > 0x7fffffffu || png.height > 0x7fffffffu)
          return damaged("no pixels");
        if (chunk[10] != 0 || chunk[11] != 0 || chunk[12] > 1) return damaged("an unknown compression or filter");
        if (!depth_fits(png.color_type, png.depth)) return damaged("a bit depth its colour type does not allow");
        // Adam7 stores the pixels in seven passes, which PDF's predictor cannot put back in order.
        // The decoding path applies its own size limits.
        if (png.interlaced) return PngPassThrough::decode;
        if (std::uint64_t{png.width} * png.height > kMaxPixels) {
          error = "PNG image too large (" + std::to_string(png.width) + " x " + std::to_string(png.height) +
                  " pixels)";
          return PngPassThrough::failed;
        }
      } else if (std::strcmp(type, "PLTE") == 0) {
        // Three bytes per entry and at most 256 entries make 768.
        if (length % 3 != 0 || length == 0 || length > 768) return damaged("a bad PLTE chunk");
        png.palette.assign(chunk.begin(), chunk.end());
      } else if (std::strcmp(type, "tRNS") == 0) {
        png.transparency.assign(chunk.begin(), chunk.end());
        png.have_transparency = true;
      } else if (std::strcmp(type, "pHYs") == 0 && length == 9 && chunk[8] == 1) {
        // Pixels per metre to dpi: 2835 becomes about 72.
        png.x_dpi = png_be32(&chunk[0]) * 0.0254;
        png.y_dpi = png_be32(&chunk[4]) * 0.0254;
      }
    }
    unsigned char stored[4];
    // Seeking past the end of a file succeeds, so a chunk cut short while being skipped is noticed
    // only here.
    if (std::fread(stored, 1, 4, file) != 4) return damaged("it ends inside a chunk");
    // Chunks skipped unread are not checked: nothing of them is used.
    const bool read_whole = is_data || std::strcmp(type, "IHDR") == 0 || std::strcmp(type, "PLTE") == 0 ||
                            std::strcmp(type, "tRNS") == 0 || std::strcmp(type, "pHYs") == 0 ||
                            std::strcmp(type, "IEND") == 0;
    if (read_whole && png_be32(stored) != static_cast<std::uint32_t>(crc)) return damaged(std::string("a bad CRC in its ") + type + " chunk");
    if (std::strcmp(type, "IEND") == 0) break;
  }
  // The tests that need the whole file come after IEND: a missing palette, for one, shows only
  // once all chunks are seen.
  if (!have_data) return damaged("no IDAT chunk");
  if (png.color_type == 3 && png.palette.empty()) return damaged("a palette picture without a palette");

  const bool alpha = png.color_type == 4 || png.color_type == 6;
  // PNG allows no transparency chunk beside an alpha channel.
  if (alpha && png.have_transparency) return PngPassThrough::decode;
  SplitPngAlpha split;
  // Inflates the joined data and fills split with two streams; their samples keep the PNG's depth,
  // so format.bits_per_component suits both.
  if (alpha && !split_png_alpha(data.fd(), data.size(), {png.width, png.height, png.depth, png.color_type == 4 ? 1u : 3u},
                                options.temp_dir, split, error))
    return PngPassThrough::failed;

  PdfImageFormat format;
  format.width = png.width;
  format.height = png.height;
  format.bits_per_component = png.depth;
  format.color_space = png.color_type == 0 || png.color_type == 4 ? "/DeviceGray" : "/DeviceRGB";
  format.filter = "/FlateDecode";
  // Samples per pixel in the stream that is embedded: RGBA counts 3 because its alpha has been
  // split off, and a palette picture has one index.
  format.png_predictor_colors = png.color_type == 2 || png.color_type == 6 ? 3 : 1;
  // An RGB picture may carry a PLTE chunk as a mere suggestion, so the palette is used for colour
  // type 3 alone.
  if (png.color_type == 3) format.palette = png.palette;
  // Partial transparency needs a soft mask, which only decoding can make; a tRNS chunk of the
  // wrong size for grey or RGB goes the same way.
  if (png.have_transparency && !color_key(png, format.color_key_mask)) return PngPassThrough::decode;

  const PageLayout layout = layout_image(pixels_to_points(png.width, png.x_dpi), pixels_to_points(png.height, png.y_dpi),
                                         options.media, options.placement, options.turn_page_to_image);
  const bool made = catch_pdf_errors("cannot make a PDF of the PNG image", error, [&] {
    PdfDocument document;
    if (alpha) {
      // Copied from format for size, depth, filter and predictor; only what depends on the number
      // of samples is changed.
      PdfImageFormat mask = format;
      mask.color_space = "/DeviceGray";
      mask.png_predictor_colors = 1;
      const PdfDocument::Image soft_mask = document.add_image(mask, split.alpha_file.fd(), split.alpha);
      document.add_page(layout, document.add_image(format, split.color_file.fd(), split.color, soft_mask));
    } else {
      // Without alpha the joined IDAT data is itself the image stream, rows still filtered as the
      // PNG's encoder chose.
      document.add_page(layout, document.add_image(format, data.fd(), {0, data.size()}));
    }
    document.write(pdf_fd);
    return true;
  });
  // catch_pdf_errors was given error, so a failure here is final and is not retried by decoding.
  return made ? PngPassThrough::made : PngPassThrough::failed;
}

}  // namespace vellumix::printer_app
