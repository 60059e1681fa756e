#pragma once

// The frame of a PNG file: its signature, then chunks of a length, a type,
// the data and a CRC.
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vellumix::printer_app {

inline std::uint32_t png_be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Reads the eight bytes that start every PNG file; false for others.
inline bool read_png_signature(std::FILE* file) {
  unsigned char head[8];
  return std::fread(head, 1, 8, file) == 8 && std::memcmp(head, "\211PNG\r\n\032\n", 8) == 0;
}

struct PngChunkHead {
  std::uint32_t length = 0;
  char type[5] = {};
};

// Reads a chunk's length and type; false at the end of the file.
inline bool read_png_chunk_head(std::FILE* file, PngChunkHead& head) {
  unsigned char top[8];
  if (std::fread(top, 1, 8, file) != 8) return false;
  head.length = png_be32(top);
  std::memcpy(head.type, top + 4, 4);
  head.type[4] = '\0';
  return true;
}

}  // namespace vellumix::printer_app
