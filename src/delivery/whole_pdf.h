#pragma once

#include <sys/types.h>

#include <optional>

namespace vellumix {

// How the conversion's result is judged to be whole.
struct OutputCheck {
  // A regular file that begins with "%PDF-" and holds "%%EOF" in its last
  // 1024 bytes: what a PDF writer that finished leaves.
  bool whole_pdf = true;
  // Exactly this many bytes: a copy of the spool file.
  std::optional<off_t> size;
};

// Judges the file open as fd (read through pread, so its offset does not
// matter).
bool output_is_whole(int fd, const OutputCheck& check);

}  // namespace vellumix
