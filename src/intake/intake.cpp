#include "intake/intake.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "config/option_table.h"
#include "intake/line_reader.h"
#include "intake/page_comments.h"
#include "intake/spool_file.h"
#include "intake/title_selection.h"
#include "support/cancellation.h"
#include "support/job_log.h"

namespace vellumix {

bool document_is_pdf = false;

namespace {

using ReadLine = bool (*)(Line&, DocumentInput&);

bool is_title_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A line "%%Title:", optional white space, then at least one character:
// everything from that character to the line end (kept) becomes the title.
// The title is text, so it ends at the line's first zero byte. The buffer is
// all zeros behind its text, so clearing the text clears all of it.
bool capture_title(const Line& line, char* title) {
  if (title[0] != '\0') std::memset(title, 0, std::strlen(title));
  constexpr std::string_view kTitleMark = "%%Title:";
  if (!line.begins_with(kTitleMark)) return false;
  std::string_view rest = line.bytes().substr(kTitleMark.size());
  std::size_t start = 0;
  while (start < rest.size() && is_title_space(rest[start])) ++start;
  rest = rest.substr(start);
  rest = rest.substr(0, rest.find('\0'));
  if (rest.empty()) return false;
  std::memcpy(title, rest.data(), rest.size());
  return true;
}

// White space, and the control-D and zero bytes that drivers send around
// a document: nothing a converter could draw.
bool is_blank(std::string_view bytes) {
  return bytes.find_first_not_of(std::string_view(" \t\n\r\f\v\x04\0", 8)) == std::string_view::npos;
}

enum class DocumentStart { Found, NotFound, Empty };

// Drops the lines in front of the document. Found when a start line is in
// the line buffer; otherwise the input ended first (the buffer then holds
// the last line read, or nothing), and Empty when all it held was blank.
DocumentStart find_document_start(Line& line, DocumentInput& input, ReadLine read) {
  bool blank = true;
  while (read(line, input)) {
    if (line.begins_with("%PDF")) {
      write_log(LOG_DEBUG, "found beginning of PDF code %s", line.text());
      document_is_pdf = true;
      return DocumentStart::Found;
    }
    if (line.begins_with("%!") && !line.begins_with("%!PS-AdobeFont")) {
      write_log(LOG_DEBUG, "found beginning of postscript code: %s", line.text());
      return DocumentStart::Found;
    }
    blank = blank && is_blank(line.bytes());
  }
  return blank ? DocumentStart::Empty : DocumentStart::NotFound;
}

void copy_pdf_body(DocumentInput& input, SpoolWriter& spool) {
  // The rest of the block goes first; the kernel moves what follows where
  // it can, and blocks carry whatever it leaves.
  spool.write(input.buffered());
  input.take(input.buffered().size());
  if (!input.finished()) spool.move_from(input.descriptor());
  for (std::string_view block = input.pending(); !block.empty(); block = input.pending()) {
    spool.write(block);
    input.take(block.size());
  }
}

// The first p in [from, end) where a line begins with "%", that is, "%"
// right behind an LF; null when there is none. from[-1] must be readable.
const char* find_marked_line(const char* from, const char* end) {
  const char* p = from;
#if defined(__SSE2__)
  // Sixteen places at a time: "%" here and LF one byte before.
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i percent = _mm_set1_epi8('%');
  for (; end - p >= 16; p += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    const int hits = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, percent), _mm_cmpeq_epi8(before, lf)));
    if (hits != 0) return p + std::countr_zero(static_cast<unsigned>(hits));
  }
#endif
  for (; p < end; ++p) {
    if (*p == '%' && p[-1] == '\n') return p;
  }
  return nullptr;
}

// The length of the run of lines at the start of data that need no look:
// whole lines (up to LF, or the 4095-byte pieces of longer ones, each
// read as a line of its own) none of which begins with "%". Only such
// lines carry a title or a marker. Zero when the first line begins with
// "%" or does not end inside data.
std::size_t plain_line_run(std::string_view data) {
  const char* const begin = data.data();
  std::size_t start = 0;  // where a line begins
  while (start < data.size() && begin[start] != '%') {
    // Every line that begins in front of the window's last LF ends inside
    // the window, so none of them is longer than a line read returns.
    const std::size_t window = std::min(kMaxText, data.size() - start);
    const void* last_lf = ::memrchr(begin + start, '\n', window);
    if (last_lf == nullptr) {
      if (window < kMaxText) break;  // the line goes on behind data
      start += kMaxText;             // a piece of a long line
      continue;
    }
    const char* const next = static_cast<const char*>(last_lf) + 1;
    // Lines begin inside the window just behind an LF.
    if (const char* marked = find_marked_line(begin + start + 1, next)) {
      return static_cast<std::size_t>(marked - begin);
    }
    start = static_cast<std::size_t>(next - begin);
  }
  return start;
}

// Copies line by line up to the outer document's "%%EOF", following
// embedded documents so that their comments and end markers are not taken
// for the outer document's, and captures the first title line outside them.
void copy_postscript_body(Line& line, DocumentInput& input, ReadLine read, SpoolWriter& spool, char* title) {
  write_log(LOG_DEBUG, "now extracting postscript code");
  int level = 0;
  bool have_title = false;
  // Lines that lie in the input's block are written from there, joined.
  input.before_refill([&spool] { spool.release(); });
  for (;;) {
    // Lines read the traditional way that do not begin with "%" go on in
    // runs, as they lie in the block.
    if (read == read_line_traditional && !input.exhausted()) {
      const std::string_view block = input.buffered();
      if (const std::size_t run = plain_line_run(block); run > 0) {
        spool.write_borrowed(block.substr(0, run));
        input.take(run);
        // What the failed title capture of each of these lines would do.
        if (level == 0 && !have_title && title[0] != '\0') std::memset(title, 0, std::strlen(title));
        continue;
      }
    }
    if (!read(line, input)) break;
    if (line.lies_in_input()) {
      spool.write_borrowed(line.bytes());
    } else {
      spool.write(line.bytes());
    }
    if (level == 0) note_page_comment(line.bytes());
    if (level == 0 && !have_title && capture_title(line, title)) {
      have_title = true;
      write_log(LOG_DEBUG, "found title in ps code: %s", title);
    }
    if (line.begins_with("%!PS-Adobe\r")) {
      have_title = false;
    } else if (line.begins_with("%!")) {
      write_log(LOG_DEBUG, "found embedded (e)ps code: %s", line.text());
      ++level;
    } else if (line.begins_with("%%EOF")) {
      if (level == 0) {
        write_log(LOG_DEBUG, "found end of postscript code: %s", line.text());
        return;
      }
      write_log(LOG_DEBUG, "found end of embedded (e)ps code: %s", line.text());
      --level;
    }
  }
}

}  // namespace

int intake_document(UniqueFile input, const char* spool_path, char* title, const char* cmdline_title,
                    const char* job_number, uid_t owner) {
  std::memset(title, 0, kTextBufferSize);
  if (!input) {
    write_log(LOG_ERROR, "failed to open source stream");
    return 1;
  }
  write_log(LOG_DEBUG, "source stream ready");

  UniqueFd spool_fd = create_spool_file(spool_path);
  if (!spool_fd) {
    write_log(LOG_ERROR, "failed to open spoolfile: %s", spool_path);
    return 1;
  }
  write_log(LOG_DEBUG, "destination stream ready: %s", spool_path);
  if (::fchown(spool_fd.get(), owner, static_cast<gid_t>(-1)) != 0) {
    write_log(LOG_ERROR, "failed to set owner for spoolfile: %s", spool_path);
    return 1;
  }
  write_log(LOG_DEBUG, "owner set for spoolfile: %s", spool_path);

  ReadLine read = read_line_traditional;
  if (option_int(Opt::FixNewlines) == 1) {
    write_log(LOG_STATUS, "***Experimental Option: FixNewlines");
    read = read_line_any_eol;
  } else {
    write_log(LOG_DEBUG, "using traditional fgets");
  }

  int write_error = 0;
  {
    // The writer may hold views into the input's block: it goes first.
    DocumentInput document(input.get());
    SpoolWriter spool(std::move(spool_fd));
    Line line;
    // A cancellation ends the input as its end would: that job is
    // cancelled, not empty.
    if (find_document_start(line, document, read) == DocumentStart::Empty && !job_cancelled()) {
      // Ghostscript would make a blank page of it, which would replace
      // the older PDF of the job's name and read as done.
      write_log(LOG_ERROR, "the document is empty");
      spool.close();
      ::unlink(spool_path);
      return 1;
    }
    spool.write(line.bytes());
    if (document_is_pdf) {
      copy_pdf_body(document, spool);
    } else {
      copy_postscript_body(line, document, read, spool, title);
    }
    spool.close();
    write_error = spool.error();
    input.reset();
  }
  // A spool file cut short (a full disk) would make a PDF that lacks pages
  // and reads as done: nothing of it is converted.
  if (write_error != 0) {
    errno = write_error;
    write_log(LOG_ERROR, "failed to write spoolfile: %s", spool_path);
    ::unlink(spool_path);
    return 1;
  }
  write_log(LOG_DEBUG, "all data written to spoolfile: %s", spool_path);
  select_title(title, cmdline_title, job_number);
  return 0;
}

int intake_document(UniqueFile input, const char* spool_path, char* title, const char* cmdline_title, int job_id,
                    uid_t owner) {
  return intake_document(std::move(input), spool_path, title, cmdline_title, std::to_string(job_id).c_str(), owner);
}

}  // namespace vellumix
