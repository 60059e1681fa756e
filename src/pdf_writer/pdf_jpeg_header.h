#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vellumix::printer_app {

// What a PDF needs to know to show a JPEG file's data as it is.
struct JpegHeader {
  unsigned width = 0;
  unsigned height = 0;
  unsigned components = 0;  // 1 grey, 3 YCbCr or RGB, 4 CMYK or YCCK
  unsigned bits = 0;
  bool adobe = false;       // an Adobe APP14 segment: CMYK samples are stored inverted
  double x_dpi = 0;         // 0: the file does not say
  double y_dpi = 0;
  unsigned orientation = 1;  // Exif's: 1 as stored, 6 turned clockwise to view, ... (1 to 8)
  std::uint64_t length = 0;  // of the JPEG data, to its end marker; phones may add more after it
};

// Reads the file's segments, skipping the scans, to its end marker. Fails,
// saying why, for data that is no JPEG, one cut short, or one a PDF
// reader's DCT decoder does not take (lossless, hierarchical,
// arithmetic-coded, other than 8 bits, or with its height given only after
// the scan).
bool read_jpeg_header(std::FILE* file, JpegHeader& header, std::string& error);

// Returned by read_jpeg_marker where another byte stands than a marker.
inline constexpr int kNoJpegMarker = -2;

// The marker where one belongs: 0xFF, any fill bytes, then its code; EOF
// at the end of the file.
int read_jpeg_marker(std::FILE* file);

// The restart markers and TEM, which no segment length follows.
bool jpeg_marker_stands_alone(int marker);

// Any frame header (start of frame), whatever coding it names.
bool is_jpeg_frame(int marker);

}  // namespace vellumix::printer_app
