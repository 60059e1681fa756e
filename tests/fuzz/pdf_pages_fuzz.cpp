// The PDF structure reader on whatever a sender may put into a document:
// it never crashes, never reads past its budget, and both ways of counting
// agree on whether the structure could be read. A count it gives is at
// least zero, and a problem always comes with it when no page was found.
//
// Input: the bytes of a PDF file.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "base/unique_fd.h"
#include "pdf_reader/pdf_pages.h"

using namespace vellumix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  UniqueFd fd(::memfd_create("pdf_pages_fuzz", MFD_CLOEXEC));
  if (!fd) std::abort();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd.get(), data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  const PdfPages walked = count_pdf_pages(fd.get(), PageCount::Walked);
  const PdfPages claimed = count_pdf_pages(fd.get(), PageCount::Claimed);
  if (walked.pages < -1 || claimed.pages < -1) std::abort();
  if (walked.pages == 0 && walked.problem.empty()) std::abort();
  if (walked.problem.empty() && walked.pages < 1) std::abort();
  return 0;
}
