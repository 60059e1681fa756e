#pragma once

#include <string>

namespace vellumix {

// How the pages of a PDF are counted.
enum class PageCount {
  // From its page tree's own /Count: for a PDF that our own tools just
  // wrote.
  Claimed,
  // By walking its page tree to every page: for a PDF that someone sent,
  // whose /Count is only the sender's claim.
  Walked,
};

struct PdfPages {
  int pages = -1;  // -1: not known
  // Why the PDF's structure could not be read ("" when it could), in the
  // user's words ("its page tree has a loop").
  std::string problem;
  // The pages lie in encrypted object streams, which are not decrypted
  // here: the structure could not be read, but is not shown damaged.
  bool encrypted = false;
};

// Reads the cross-reference sections of the PDF open as fd (through pread)
// and counts its pages, without rebuilding anything that is damaged and
// within a bounded time and memory (a few passes over the file at most).
// A PDF whose page tree holds no page gets 0 pages and a problem.
PdfPages count_pdf_pages(int fd, PageCount how);

}  // namespace vellumix
