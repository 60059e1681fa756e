/*
 * Walks a JPEG file marker by marker to gather what is needed to embed its data unchanged.
 * read_jpeg_header takes size and components from the first frame header, and resolution,
 * orientation and the Adobe flag from application segments, skipping the contents of the others.
 * Until the first scan a marker must stand exactly where the previous segment ended; from then on
 * the walk searches through entropy-coded data for the next one. It succeeds only at the end
 * marker, whose position gives the length.
 */
#include "pdf_writer/pdf_jpeg_header.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vellumix::printer_app {

namespace {

// Markers of the frame headers that DCTDecode reads: baseline, extended
// sequential and progressive, all Huffman-coded.
bool is_taken_frame(int marker) { return marker == 0xC0 || marker == 0xC1 || marker == 0xC2; }

// C4, C8 and CC lie within the range of frame codes but are none: they are Huffman tables, a
// reserved code and arithmetic conditioning.
bool is_other_frame(int marker) {
  return marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

unsigned be16(const unsigned char* p) { return (unsigned{p[0]} << 8) | p[1]; }

// The Orientation entry of an Exif segment's first directory (after
// "Exif\0\0": a TIFF header, little or big endian), or 1.
unsigned exif_orientation(const unsigned char* tiff, std::size_t size) {
  if (size < 8) return 1;
  const bool big = tiff[0] == 'M' && tiff[1] == 'M';
  if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
  auto u16 = [&](std::size_t at) -> unsigned {
    return big ? (unsigned{tiff[at]} << 8) | tiff[at + 1] : (unsigned{tiff[at + 1]} << 8) | tiff[at];
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return big ? (std::uint32_t{u16(at)} << 16) | u16(at + 2) : (std::uint32_t{u16(at + 2)} << 16) | u16(at);
  };
  const std::uint32_t directory = u32(4);
  // size is at least 8 here, so the subtraction cannot wrap, and the two bytes of the entry count
  // are known to be inside.
  if (directory > size - 2) return 1;
  const unsigned entries = u16(directory);
  for (unsigned i = 0; i < entries; ++i) {
    // Entries of 12 bytes follow the two-byte count: with the directory at 8, entry 0 is at 10 and
    // entry 1 at 22.
    const std::size_t entry = directory + 2 + std::size_t{12} * i;
    if (entry + 12 > size) return 1;
    // Tag 0x0112 is Orientation and type 3 a 16-bit value, which sits in the first two bytes of
    // the value field in either byte order.
    if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {
      const unsigned value = u16(entry + 8);
      return value >= 1 && value <= 8 ? value : 1;
    }
  }
  return 1;
}

constexpr const char* kCutShort = "the JPEG file is cut short";

// Reads through a scan's entropy-coded data, where a 0xFF byte is followed
// by 0 (a stuffed byte) or a restart marker, to the marker after it.
int marker_after_scan(std::FILE* file) {
  for (;;) {
    int c = std::getc(file);
    if (c == EOF) return EOF;
    if (c != 0xFF) continue;
    // Repeated 0xFF bytes are fill before a marker, so the code is the first byte that differs.
    do c = std::getc(file);
    while (c == 0xFF);
    if (c == EOF) return EOF;
    if (c != 0x00 && !(c >= 0xD0 && c <= 0xD7)) return c;
  }
}

}  // namespace

int read_jpeg_marker(std::FILE* file) {
  const int c = std::getc(file);
  if (c != 0xFF) return c == EOF ? EOF : kNoJpegMarker;
  int marker;
  do marker = std::getc(file);
  while (marker == 0xFF);
  return marker;
}

bool jpeg_marker_stands_alone(int marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

bool is_jpeg_frame(int marker) { return is_taken_frame(marker) || is_other_frame(marker); }

bool read_jpeg_header(std::FILE* file, JpegHeader& header, std::string& error) {
  header = JpegHeader{};
  if (std::fgetc(file) != 0xFF || std::fgetc(file) != 0xD8) {
    error = "not a JPEG file";
    return false;
  }
  bool have_frame = false;
  bool scanned = false;  // a scan was read: the next marker follows its data
  std::vector<unsigned char> segment;
  for (;;) {
    int marker;
    if (scanned) {
      marker = marker_after_scan(file);
    } else {
      marker = read_jpeg_marker(file);
      if (marker == kNoJpegMarker) {
        error = "damaged JPEG file (no marker where one belongs)";
        return false;
      }
    }
    if (marker == EOF) {
      error = kCutShort;
      return false;
    }
    // No length follows these markers, so reading one would swallow the start of the next segment.
    if (jpeg_marker_stands_alone(marker)) continue;
    if (marker == 0xD9) {
      if (!scanned) {
        error = "the JPEG file has no image data";
        return false;
      }
      // The position is just past the end marker, so anything appended after it is not counted.
      header.length = static_cast<std::uint64_t>(std::ftell(file));
      return true;
    }
    if (marker == 0xDA && !have_frame) {
      error = "the JPEG file has no frame header";
      return false;
    }
    unsigned char length_bytes[2];
    // The stored length includes its own two bytes, so less than 2 is impossible and 16 means 14
    // bytes of content.
    if (std::fread(length_bytes, 1, 2, file) != 2 || be16(length_bytes) < 2) {
      error = std::feof(file) ? kCutShort : "damaged JPEG file (bad segment length)";
      return false;
    }
    segment.resize(be16(length_bytes) - 2);
    if (std::fread(segment.data(), 1, segment.size(), file) != segment.size()) {
      error = kCutShort;
      return false;
    }
    if (marker == 0xDA) {
      // Stays set for the rest of the file. A progressive JPEG may have tables and more scans
      // after this one, and the search finds their markers too, even when no scan data precedes
      // them.
      scanned = true;
      continue;
    }
    const unsigned char* s = segment.data();
    if (is_other_frame(marker)) {
      error = "JPEG coding not taken (only baseline and progressive Huffman JPEGs are)";
      return false;
    }
    // Only the first frame header counts; a later one is read past.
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
      // Unit 1 is dots per inch and 2 dots per centimetre, so 118 with unit 2 becomes 299.72 dpi.
      // Other units give only a pixel shape, and the resolution stays 0.
      unsigned units = s[7];
      double x = be16(s + 8), y = be16(s + 10);
      if (units == 1 || units == 2) {
        double per_inch = units == 1 ? 1 : 2.54;
        header.x_dpi = x * per_inch;
        header.y_dpi = y * per_inch;
      }
    } else if (marker == 0xE1 && segment.size() >= 6 && std::equal(s, s + 6, "Exif\0\0")) {
      // The offsets inside Exif data count from its TIFF header, so the six bytes of the name are
      // cut off first.
      header.orientation = exif_orientation(s + 6, segment.size() - 6);
    } else if (marker == 0xEE && segment.size() >= 5 && std::equal(s, s + 5, "Adobe")) {
      header.adobe = true;
    }
  }
}

}  // namespace vellumix::printer_app
