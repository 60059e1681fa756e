/*
 * Walks the marker segments of a JPEG from its first byte up to the image data and collects size,
 * components, resolution and the presence of an Adobe segment. Each segment is read whole before
 * its marker decides its use, so the position stays on a segment boundary. The first accepted
 * frame header fills the size fields, and the walk succeeds only if one came before the image data
 * or end marker. On failure error is set and header may be partly filled.
 */
#include "printer_app/pdf_jpeg_header.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vellumix::printer_app {

namespace {

// Markers of the frame headers that DCTDecode reads: baseline, extended
// sequential and progressive, all Huffman-coded.
bool is_taken_frame(int marker) { return marker == 0xC0 || marker == 0xC1 || marker == 0xC2; }

// 0xC4, 0xC8 and 0xCC lie in this range but are no frame headers (0xC4 brings Huffman tables), so
// they must not lead to a refusal.
bool is_other_frame(int marker) {
  return marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

unsigned be16(const unsigned char* p) { return (unsigned{p[0]} << 8) | p[1]; }

}  // namespace

// The file must stand at its first byte; on success it is left just past the marker that ended the
// walk.
bool read_jpeg_header(std::FILE* file, JpegHeader& header, std::string& error) {
  header = JpegHeader{};
  if (std::fgetc(file) != 0xFF || std::fgetc(file) != 0xD8) {
    error = "not a JPEG file";
    return false;
  }
  bool have_frame = false;
  std::vector<unsigned char> segment;
  for (;;) {
    int c = std::fgetc(file);
    if (c != 0xFF) {
      error = c == EOF ? "the JPEG file ends before its image data" : "damaged JPEG file (no marker where one belongs)";
      return false;
    }
    int marker;
    // Extra 0xFF fill bytes may come before the marker code.
    do marker = std::fgetc(file);
    while (marker == 0xFF);
    if (marker == EOF) {
      error = "the JPEG file ends before its image data";
      return false;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) {
      if (!have_frame) {
        error = "the JPEG file has no frame header";
        return false;
      }
      return true;
    }
    unsigned char length_bytes[2];
    if (std::fread(length_bytes, 1, 2, file) != 2 || be16(length_bytes) < 2) {
      error = "damaged JPEG file (bad segment length)";
      return false;
    }
    // The length counts its own two bytes: 00 10 leaves 14 to read. The check for less than 2
    // keeps this subtraction from wrapping.
    segment.resize(be16(length_bytes) - 2);
    if (std::fread(segment.data(), 1, segment.size(), file) != segment.size()) {
      error = "the JPEG file ends before its image data";
      return false;
    }
    const unsigned char* s = segment.data();
    if (is_other_frame(marker)) {
      error = "JPEG coding not taken (only baseline and progressive Huffman JPEGs are)";
      return false;
    }
    if (is_taken_frame(marker) && !have_frame) {
      if (segment.size() < 6) {
        error = "damaged JPEG file (short frame header)";
        return false;
      }
      header.bits = s[0];
      header.height = be16(s + 1);
      header.width = be16(s + 3);
      header.components = s[5];
      if (header.bits != 8) {
        error = "JPEG with " + std::to_string(header.bits) + "-bit samples not taken (only 8-bit)";
        return false;
      }
      if (header.width == 0 || header.height == 0) {
        error = "JPEG without a stated width and height not taken";
        return false;
      }
      if (header.components != 1 && header.components != 3 && header.components != 4) {
        error = "JPEG with " + std::to_string(header.components) + " colour components not taken";
        return false;
      }
      have_frame = true;
    } else if (marker == 0xE0 && segment.size() >= 12 && std::equal(s, s + 5, "JFIF")) {
      // Unit 1 is dots per inch, 2 dots per centimetre: 118 becomes 299.72 dpi. Otherwise the
      // densities give only an aspect ratio and are ignored.
      unsigned units = s[7];
      double x = be16(s + 8), y = be16(s + 10);
      if (units == 1 || units == 2) {
        double per_inch = units == 1 ? 1 : 2.54;
        header.x_dpi = x * per_inch;
        header.y_dpi = y * per_inch;
      }
    } else if (marker == 0xEE && segment.size() >= 5 && std::equal(s, s + 5, "Adobe")) {
      header.adobe = true;
    }
  }
}

}  // namespace vellumix::printer_app
