// The intake on arbitrary streams: the spool file holds exactly the bytes
// the plain line-by-line scan says and belongs to the owner alone, the PDF
// flag and the final title are the plain scan's, and the final title keeps
// the title rules.
//
// Input: the option values, the job id, where to put filler and how the
// stream delivers the document (drawn from the end), the job's title argument (up to a backslash that does not
// double another), and the document (the rest).

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "config/option_table.h"
#include "config/paths.h"
#include "fuzz_support.h"
#include "intake/intake.h"
#include "intake/reference_scan.h"
#include "intake/title_selection.h"

using namespace vellumix;

namespace {

std::string read_whole(const std::string& path) {
  std::string out;
  UniqueFile f(std::fopen(path.c_str(), "rb"));
  FUZZ_CHECK(f != nullptr, "cannot open " + path);
  char buf[64 * 1024];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f.get())) > 0;) out.append(buf, n);
  return out;
}

// Puts filler into the document so that the bytes behind it lie across a
// multiple of 64 KiB, where the reader refills its block: lines then run
// over a block's end, and the copy of each must not suffer from the refill.
struct Padding {
  int kind;              // 0: none
  std::size_t at;        // where in the document
  std::size_t boundary;  // which multiple of 64 KiB
  std::size_t before;    // how far in front of it the document goes on
};

Padding draw_padding(FuzzedDataProvider& input) {
  Padding p{};
  p.kind = input.ConsumeIntegralInRange(0, 15);
  p.at = input.ConsumeIntegral<std::uint16_t>();
  p.boundary = input.ConsumeIntegralInRange<std::size_t>(1, 3) * 64 * 1024;
  p.before = input.ConsumeIntegralInRange<std::size_t>(0, 2 * kTextBufferSize);
  return p;
}

void pad(std::string& document, const Padding& p) {
  if (p.kind > 3) return;
  const std::size_t at = std::min(p.at, document.size());
  const std::size_t length = p.boundary - std::min(p.boundary, at + p.before);
  const std::string text(78, 'f');
  const std::string units[] = {text + "\n", std::string(kTextBufferSize, 'x'), text + "\r",
                               "%!PS-Adobe-3.0 EPSF " + text + "\n%%EOF\n"};
  const std::string& unit = units[p.kind];
  std::string filler;
  filler.reserve(length + unit.size());
  while (filler.size() < length) filler += unit;
  filler.resize(length);
  document.insert(at, filler);
}

// How the document reaches the intake: in reads of up to chunk bytes (as
// from a pipe), and then the end of the input or a read error (as from a
// broken pipe or a failing disk).
struct Delivery {
  std::size_t chunk;
  bool read_error;
};

UniqueFile open_document(const std::string& document, const Delivery& delivery) {
  struct Source {
    std::string_view data;
    Delivery how;
  };
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buf, std::size_t size) -> ssize_t {
    auto* s = static_cast<Source*>(cookie);
    if (s->data.empty()) {
      if (!s->how.read_error) return 0;
      errno = EIO;
      return -1;
    }
    const std::size_t n = std::min({size, s->data.size(), s->how.chunk});
    std::memcpy(buf, s->data.data(), n);
    s->data.remove_prefix(n);
    return static_cast<ssize_t>(n);
  };
  io.close = [](void* cookie) -> int {
    delete static_cast<Source*>(cookie);
    return 0;
  };
  return UniqueFile(::fopencookie(new Source{document, delivery}, "r", io));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  fuzz::reset_options_with_log();
  set_option(OPTSRC_CONFIG, "FixNewlines", fuzz::number_text(input).c_str());
  fuzz::set_title_options(input);
  const int job_id = input.ConsumeIntegral<int>();
  const Padding padding = draw_padding(input);
  const Delivery delivery{input.ConsumeBool() ? SIZE_MAX : input.ConsumeIntegralInRange<std::size_t>(1, 70000),
                          input.ConsumeIntegralInRange(0, 3) == 0};
  const std::string cmdline_title = input.ConsumeRandomLengthString(kTextBufferSize + 100);
  std::string document = input.ConsumeRemainingBytesAsString();
  pad(document, padding);

  static const std::string spool_path = fuzz::scratch_dir() + "/quirelet-" + std::to_string(::getpid());
  ::umask(077);             // as the job driver leaves it
  document_is_pdf = false;  // one job per process in the backend; many here
  char title[kTextBufferSize];
  std::memset(title, 'x', sizeof title);  // the intake must empty it
  const int status = intake_document(open_document(document, delivery), spool_path.c_str(), title,
                                     cmdline_title.c_str(), job_id, ::getuid());
  // Every line the intake gets holds nothing but white space, control-D
  // and zero bytes (no start line can be among them; a read error keeps an
  // unfinished last line from it): an empty document, which fails and
  // leaves no spool file.
  struct stat st;
  bool blank = true;
  test::ReferenceLines lines(document, option_int(Opt::FixNewlines) == 1, delivery.read_error);
  while (const std::optional<std::string_view> line = lines.next())
    blank = blank && line->find_first_not_of(std::string_view(" \t\n\r\f\v\x04\0", 8)) == std::string_view::npos;
  if (blank) {
    FUZZ_CHECK(status != 0, "an empty document was taken");
    FUZZ_CHECK(::stat(spool_path.c_str(), &st) != 0, "the spool file of an empty document stays");
    return 0;
  }
  FUZZ_CHECK(status == 0, "intake failed");

  const test::ReferenceScan expected =
      test::reference_scan(document, option_int(Opt::FixNewlines) == 1, delivery.read_error);
  const std::string spool = read_whole(spool_path);
  FUZZ_CHECK(document_is_pdf == expected.pdf, expected.pdf ? "PDF not recognised" : "taken for PDF");
  FUZZ_CHECK(spool == expected.spool, "spool file holds " + std::to_string(spool.size()) + " bytes, expected " +
                                          std::to_string(expected.spool.size()));
  FUZZ_CHECK(::stat(spool_path.c_str(), &st) == 0, "spool file gone");
  FUZZ_CHECK(st.st_uid == ::getuid() && (st.st_mode & 07777) == 0600, "spool file owner or mode");
  char expected_title[kTextBufferSize] = {};
  std::memcpy(expected_title, expected.ps_title.data(), expected.ps_title.size());
  select_title(expected_title, cmdline_title.c_str(), job_id);
  FUZZ_CHECK(std::strcmp(title, expected_title) == 0,
             std::string("title \"") + title + "\", the plain scan's \"" + expected_title + "\"");
  fuzz::check_final_title(title, job_id);
  return 0;
}
