#pragma once

#include <cstdio>
#include <optional>

namespace vellumix::printer_app {

struct DeclaredSize {
  long width = 0;
  long height = 0;
};

// The pixel size a PNG or JPEG file declares in its header, read from the
// file's start before any decoder allocates for it (a JPEG only up to its
// first frame header); nullopt when the header cannot be read.
std::optional<DeclaredSize> declared_picture_size(std::FILE* file, bool png);

}  // namespace vellumix::printer_app
