// The intake on arbitrary streams: the spool file holds exactly the bytes a
// separate, plain model of the copy says, the PDF flag matches the model,
// and the final title keeps the title rules.
//
// Input: the option values, the job id and where to put filler (drawn from
// the end), the job's title argument (up to a backslash that does not
// double another), and the document (the rest).

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "config/option_table.h"
#include "config/paths.h"
#include "fuzz_support.h"
#include "intake/intake.h"

using namespace vellumix;

namespace {

// The model reads lines the simple way: up to and including the first line
// end (LF; with FixNewlines also CR and FF), at most 4095 bytes.
class ModelLines {
 public:
  ModelLines(std::string_view data, bool any_eol) : data_(data), any_eol_(any_eol) {}

  std::optional<std::string_view> next() {
    if (pos_ == data_.size()) return std::nullopt;
    std::string_view line = data_.substr(pos_, kMaxText);
    std::size_t end = line.size();
    for (const char eol : {'\n', '\r', '\f'}) {
      if (eol != '\n' && !any_eol_) break;
      if (const void* hit = std::memchr(line.data(), eol, end)) {
        end = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data()) + 1;
      }
    }
    line = line.substr(0, end);
    pos_ += end;
    return line;
  }
  std::string_view rest() const { return data_.substr(pos_); }

 private:
  std::string_view data_;
  bool any_eol_;
  std::size_t pos_ = 0;
};

struct ModelResult {
  std::string spool;
  bool pdf = false;
};

// Lines before the start line are dropped (the last one read stays when no
// start line comes); a PDF is copied whole from its start line on; a
// PostScript document line by line up to its own "%%EOF", where each
// embedded "%!" document must first end with its own.
ModelResult model_intake(std::string_view document, bool any_eol) {
  ModelResult result;
  ModelLines lines(document, any_eol);
  std::string_view first;
  while (auto line = lines.next()) {
    first = *line;
    if (first.starts_with("%PDF")) {
      result.pdf = true;
      break;
    }
    if (first.starts_with("%!") && !first.starts_with("%!PS-AdobeFont")) break;
  }
  result.spool = first;
  if (result.pdf) {
    result.spool += lines.rest();
    return result;
  }
  int level = 0;
  while (auto line = lines.next()) {
    result.spool += *line;
    if (line->starts_with("%!PS-Adobe\r")) continue;
    if (line->starts_with("%!")) {
      ++level;
    } else if (line->starts_with("%%EOF")) {
      if (level == 0) break;
      --level;
    }
  }
  return result;
}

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
  int kind;             // 0: none
  std::size_t at;       // where in the document
  std::size_t boundary; // which multiple of 64 KiB
  std::size_t before;   // how far in front of it the document goes on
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

UniqueFile open_document(const std::string& document) {
  // fmemopen refuses an empty buffer.
  if (document.empty()) return UniqueFile(std::fopen("/dev/null", "rb"));
  return UniqueFile(::fmemopen(const_cast<char*>(document.data()), document.size(), "rb"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  fuzz::reset_options_with_log();
  set_option(OPTSRC_CONFIG, "FixNewlines", fuzz::number_text(input).c_str());
  fuzz::set_title_options(input);
  const int job_id = input.ConsumeIntegral<int>();
  const Padding padding = draw_padding(input);
  const std::string cmdline_title = input.ConsumeRandomLengthString(kTextBufferSize + 100);
  std::string document = input.ConsumeRemainingBytesAsString();
  pad(document, padding);

  static const std::string spool_path = fuzz::scratch_dir() + "/quirelet-" + std::to_string(::getpid());
  document_is_pdf = false;  // one job per process in the backend; many here
  char title[kTextBufferSize];
  std::memset(title, 'x', sizeof title);  // the intake must empty it
  const int status =
      intake_document(open_document(document), spool_path.c_str(), title, cmdline_title.c_str(), job_id, ::getuid());
  FUZZ_CHECK(status == 0, "intake failed");

  const ModelResult expected = model_intake(document, option_int(Opt::FixNewlines) == 1);
  const std::string spool = read_whole(spool_path);
  FUZZ_CHECK(document_is_pdf == expected.pdf, expected.pdf ? "PDF not recognised" : "taken for PDF");
  FUZZ_CHECK(spool == expected.spool, "spool file holds " + std::to_string(spool.size()) + " bytes, expected " +
                                          std::to_string(expected.spool.size()));
  fuzz::check_final_title(title, job_id);
  return 0;
}
