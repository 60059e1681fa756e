/*
 * Reads a picture's declared width and height straight from the PNG IHDR chunk or the first JPEG
 * frame header, without decoding pixels.
 */
#include "pdf_writer/picture_size.h"

#include <cstring>

#include "pdf_writer/pdf_jpeg_header.h"
#include "pdf_writer/pdf_png_chunk.h"

namespace vellumix::printer_app {
namespace {

// Returns -1 at end of file, so callers test for a negative value. The bytes 01 2C give 1 * 256 +
// 44 = 300.
long big_endian(std::FILE* file, int bytes) {
  long value = 0;
  for (int i = 0; i < bytes; ++i) {
    const int c = std::getc(file);
    if (c == EOF) return -1;
    value = (value << 8) | c;
  }
  return value;
}

std::optional<DeclaredSize> png_size(std::FILE* file) {
  PngChunkHead head;
  if (!read_png_signature(file) || !read_png_chunk_head(file, head) || std::strcmp(head.type, "IHDR") != 0)
    return std::nullopt;
  // The declarators are evaluated left to right, matching the width-first order in IHDR. A
  // declared 0 is returned as it is.
  const long width = big_endian(file, 4), height = big_endian(file, 4);
  if (width < 0 || height < 0) return std::nullopt;
  return DeclaredSize{width, height};
}

std::optional<DeclaredSize> jpeg_size(std::FILE* file) {
  if (std::getc(file) != 0xFF || std::getc(file) != 0xD8) return std::nullopt;
  // Markers up to the first frame header, which holds height and width.
  for (int markers = 0; markers < 100000; ++markers) {
    const int marker = read_jpeg_marker(file);
    if (marker < 0) return std::nullopt;
    // These markers have no length field; reading one would swallow the bytes that follow.
    if (marker == 0xD8 || jpeg_marker_stands_alone(marker)) continue;
    const long length = big_endian(file, 2);
    if (length < 2) return std::nullopt;
    if (is_jpeg_frame(marker)) {
      if (std::getc(file) == EOF) return std::nullopt;  // sample precision
      // JPEG stores height before width, the reverse of PNG.
      const long height = big_endian(file, 2), width = big_endian(file, 2);
      if (height < 0 || width < 0) return std::nullopt;
      return DeclaredSize{width, height};
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // data before any frame header
    // The length includes its own two bytes, already read: a segment of length 16 has 14 left to
    // skip.
    if (std::fseek(file, length - 2, SEEK_CUR) != 0) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<DeclaredSize> declared_picture_size(std::FILE* file, bool png) {
  return png ? png_size(file) : jpeg_size(file);
}

}  // namespace vellumix::printer_app
