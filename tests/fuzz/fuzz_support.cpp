/*
 * Sets up the options and job log for a fuzz run, draws option values from the input, and checks
 * the titles that come out. A target resets the options first, then draws new ones, runs the code
 * under test and calls a check. The checks read the current option values, so the options must not
 * change between the run and the check. A broken rule ends the process through fail, with the text
 * made printable.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "config/configured_log.h"
#include "config/option_table.h"
#include "config/paths.h"
#include "support/job_log.h"

namespace vellumix::fuzz {
namespace {

// The backslash is escaped too, so an escape in the output can't be mistaken for title text: a
// newline becomes \x0a, a backslash \x5c.
std::string printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// The bytes a sanitized title may hold: letters, digits, "+", "-", ".", the
// replacement "_", and with "DecodeHexStrings" every byte from 0x80 up.
bool allowed_title_byte(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  if (c == '+' || c == '-' || c == '.' || c == '_') return true;
  return c >= 0x80 && option_int(Opt::DecodeHexStrings) == 1;
}

void check_allowed_bytes(std::string_view text) {
  for (unsigned char c : text) {
    FUZZ_CHECK(allowed_title_byte(c), "byte " + std::to_string(c) + " in " + printable(text));
  }
}

// Removed with everything in it when the process exits normally.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/vellumix-fuzz-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, zero-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = buf.data();
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

void fail(const char* file, int line, const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: rule broken: %s\n  %s\n", file, line, what, detail.c_str());
  // abort runs no static destructors, so the scratch directory stays behind after a broken rule.
  std::abort();
}

const std::string& scratch_dir() {
  static const ScratchDir dir;
  return dir.path;
}

void reset_options_with_log() {
  // The initializer runs once per process; later calls reuse the open log and only renew the
  // options.
  static const bool log_open = [] {
    const std::string log = scratch_dir() + "/vellumix-fuzz_log";
    // The link must exist before open_job_log, so that opening this name leads to /dev/null.
    if (::symlink("/dev/null", log.c_str()) != 0) std::perror("symlink");
    ::setenv("PRINTER", "fuzz", 1);
    reset_options();
    set_option(OPTSRC_CONFIG, "Log", scratch_dir().c_str());
    open_job_log();
    return job_log_is_open();
  }();
  FUZZ_CHECK(log_open, "job log on /dev/null");
  // Drops what the previous input set, so that a result depends on the current input alone.
  reset_options();
  set_option(OPTSRC_CONFIG, "LogType", "7");
}

std::string number_text(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0: return std::to_string(input.ConsumeIntegral<std::int32_t>());
    case 1: return std::to_string(input.ConsumeIntegralInRange(-2000, 5000));
    case 2: return input.ConsumeRandomLengthString(16);
    default: return std::to_string(input.ConsumeIntegralInRange(-3, 80));
  }
}

void set_title_options(FuzzedDataProvider& input) {
  // The order of the keys decides which input bytes feed which option; a new order gives saved
  // inputs another meaning.
  for (const char* key : {"DecodeHexStrings", "Cut", "Truncate", "Label", "TitlePref"}) {
    set_option(OPTSRC_CONFIG, key, number_text(input).c_str());
  }
}

void check_sanitized_title(const char* title, std::size_t raw_length, int result) {
  // Without a zero byte in the buffer strnlen returns kTextBufferSize, so the next check fails
  // instead of reading on.
  const std::size_t length = ::strnlen(title, kTextBufferSize);
  FUZZ_CHECK(length < kTextBufferSize, "title without terminator");
  const std::string_view text(title, length);
  // The first byte counts as unsigned: 0xC4 must give 196, and an empty title 0.
  FUZZ_CHECK(result == static_cast<unsigned char>(title[0]), "result " + std::to_string(result));
  FUZZ_CHECK(length <= raw_length, printable(text));
  FUZZ_CHECK(length <= static_cast<std::size_t>(option_int(Opt::Truncate)), printable(text));
  FUZZ_CHECK(length < 2 || text[0] != '_', printable(text));
  check_allowed_bytes(text);
}

void check_final_title(const char* title, int job_id) {
  const std::size_t length = ::strnlen(title, kTextBufferSize);
  FUZZ_CHECK(length < kTextBufferSize, "title without terminator");
  const std::string_view text(title, length);
  FUZZ_CHECK(!text.empty(), "empty title");
  FUZZ_CHECK(text != "." && text != "..", printable(text));
  FUZZ_CHECK(text.find('/') == std::string_view::npos, printable(text));
  // The label's own characters are allowed bytes as well.
  check_allowed_bytes(text);

  const int label = option_int(Opt::Label);
  FUZZ_CHECK(label >= 0 && label <= 2, "Label " + std::to_string(label));
  const std::string id = "job_" + std::to_string(job_id);
  const std::string default_stem = "untitled_document";
  std::string_view stem = text;
  // For job 12, "job_12-report" leaves the stem "report": six bytes of id and the hyphen go.
  if (label == 1) {
    FUZZ_CHECK(text.starts_with(id + "-"), printable(text));
    stem.remove_prefix(id.size() + 1);
  } else if (label == 2) {
    // A title that fills the buffer may have lost its label to the cut.
    if (length == kMaxText) return;
    FUZZ_CHECK(text.ends_with("-" + id), printable(text));
    stem.remove_suffix(id.size() + 1);
  } else if (text == id + "-" + default_stem) {
    return;
  }
  // The default stem has 17 bytes and passes even when "Truncate" is 10.
  if (stem == default_stem) return;
  FUZZ_CHECK(!stem.empty(), printable(text));
  FUZZ_CHECK(stem.size() <= static_cast<std::size_t>(option_int(Opt::Truncate)), printable(text));
  FUZZ_CHECK(stem.size() < 2 || stem[0] != '_', printable(text));
  // A stem of dots alone fails behind a label too, as in "job_12-..", which the test of the whole
  // text lets through.
  FUZZ_CHECK(stem.find_first_not_of('.') != std::string_view::npos, printable(text));
}

}  // namespace vellumix::fuzz
