/*
 * Judges whether a conversion's result is complete, going from cheap tests to costly ones: file
 * type and size, then the two ends of the PDF, then its structure. output_is_whole and
 * judge_output call each other for a document; judge ends that recursion by clearing the document
 * flag in its own copy of the check.
 */
#include "delivery/whole_pdf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

namespace vellumix {
namespace {

// Fills the whole buffer or fails: a short read goes on where it stopped, an interrupted one is
// repeated, and a file that ends early counts as a failure.
bool read_at(int fd, char* buffer, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool is_whole_pdf(int fd, off_t size) {
  constexpr std::string_view kHeader = "%PDF-";
  constexpr std::string_view kTrailer = "%%EOF";
  constexpr off_t kTail = 1024;
  char head[kHeader.size()];
  if (size < static_cast<off_t>(kHeader.size() + kTrailer.size())) return false;
  if (!read_at(fd, head, sizeof head, 0) || std::string_view(head, sizeof head) != kHeader) return false;
  // A 300-byte file is searched from offset 0, a 5000-byte one from offset 3976.
  const off_t tail_size = size < kTail ? size : kTail;
  char tail[kTail];
  if (!read_at(fd, tail, static_cast<std::size_t>(tail_size), size - tail_size)) return false;
  return std::string_view(tail, static_cast<std::size_t>(tail_size)).find(kTrailer) != std::string_view::npos;
}

OutputJudgement judge(int fd, const OutputCheck& check);

}  // namespace

bool output_is_whole(int fd, const OutputCheck& check) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (check.size && st.st_size != *check.size) return false;
  if (check.whole_pdf && !is_whole_pdf(fd, st.st_size)) return false;
  return !check.document || judge_output(fd, check).whole;
}

OutputJudgement judge_output(int fd, const OutputCheck& check) noexcept {
  try {
    return judge(fd, check);
  } catch (const std::bad_alloc&) {
    // A document not read is not known whole; our own tools' output only
    // misses its count.
    OutputJudgement judgement;
    // A document is never passed on here, so this call cannot come back to judge_output.
    judgement.whole = !check.document && output_is_whole(fd, check);
    judgement.reason = "out of memory";  // short: no allocation
    return judgement;
  }
}

namespace {

OutputJudgement judge(int fd, const OutputCheck& check) {
  OutputJudgement judgement;
  OutputCheck plain = check;
  plain.document = false;
  if (!output_is_whole(fd, plain)) {
    if (check.document) judgement.reason = "its end is missing (cut short?)";
    return judgement;
  }
  const PdfPages read = count_pdf_pages(fd, check.document ? PageCount::Walked : PageCount::Claimed);
  // A count that met a problem is reported as -1, so an encrypted document can be whole with its
  // pages unknown.
  judgement.pages = read.problem.empty() ? read.pages : -1;
  // Pages that lie encrypted cannot be walked here; the rest of the
  // structure was read.
  judgement.whole = !check.document || read.problem.empty() || read.encrypted;
  if (!judgement.whole) judgement.reason = read.problem;
  return judgement;
}

}  // namespace

}  // namespace vellumix
