#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "pdf_reader/pdf_pages.h"

namespace vellumix {

// How the conversion's result is judged to be whole.
struct OutputCheck {
  // A regular file that begins with "%PDF-" and holds "%%EOF" in its last
  // 1024 bytes: what a PDF writer that finished leaves.
  bool whole_pdf = true;
  // Exactly this many bytes: a copy of the spool file.
  std::optional<off_t> size;
  // A copy of the job's PDF document, made by whoever sent it: whole only
  // when its cross-reference sections and page tree can be read as they
  // are and it has a page, its pages counted by walking the tree. Our own
  // tools' output is counted by its /Count, and a count that fails does not
  // make it less whole.
  bool document = false;
};

struct OutputJudgement {
  bool whole = false;
  int pages = -1;      // -1: not known
  std::string reason;  // why a document is not whole, when the structure tells
};

// Judges the file open as fd (read through pread, so its offset does not
// matter) and counts its pages.
OutputJudgement judge_output(int fd, const OutputCheck& check) noexcept;

// Judges without counting more than a document's judgement needs.
bool output_is_whole(int fd, const OutputCheck& check);

}  // namespace vellumix
