// The title sanitizer and the title selection under every option value:
// the sanitizer does what a plain model of its steps does, and whatever the
// PS title and the job's title argument hold, the final title keeps the
// rules in check_final_title.
//
// Input: the option values and the job id (drawn from the end), the PS
// title as the scanner may leave it (up to a backslash that does not
// double another), and the title argument (the rest).

#include <cctype>
#include <cstring>
#include <string>

#include "config/option_table.h"
#include "config/paths.h"
#include "fuzz_support.h"
#include "intake/title_sanitizer.h"
#include "intake/title_selection.h"

using namespace vellumix;

namespace {

bool is_hex(unsigned char c) { return std::isxdigit(c) != 0; }
int hex(unsigned char c) { return std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10; }

// "<" hex digits and blanks ">" and nothing behind: the bytes it spells,
// up to the first zero byte; anything else as it is.
std::string model_decode(const std::string& t) {
  if (t.empty() || t[0] != '<') return t;
  const std::size_t close = t.find_first_not_of("0123456789ABCDEFabcdef \t", 1);
  if (close == std::string::npos || t[close] != '>' || close + 1 != t.size()) return t;
  std::string out;
  int high = -1;
  for (std::size_t i = 1; i < close; ++i) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (!is_hex(c)) continue;
    if (high < 0) {
      high = hex(c);
    } else {
      out += static_cast<char>(high << 4 | hex(c));
      high = -1;
    }
  }
  if (high >= 0) out += static_cast<char>(high << 4);
  return out.substr(0, out.find('\0'));
}

// The sanitizer's steps, written out plainly: decode and keep bytes from
// 0x80 up (DecodeHexStrings) or not, "_" for the rest outside letters,
// digits, "+", "-", "."; trims of "_" when two bytes or more; the cut of a
// short extension; the truncation.
std::string model_sanitize(std::string t) {
  const bool hex_option = option_int(Opt::DecodeHexStrings) == 1;
  if (hex_option) t = model_decode(t);
  for (char& c : t) {
    const auto u = static_cast<unsigned char>(c);
    const bool keep = std::isalnum(u) != 0 ? u < 0x80 : (c == '+' || c == '-' || c == '.' || (hex_option && u >= 0x80));
    if (!keep) c = '_';
  }
  if (t.size() >= 2) {
    const std::size_t last = t.find_last_not_of('_');
    if (last != std::string::npos) t.erase(last + 1);
    t.erase(0, t.find_first_not_of('_') == std::string::npos ? t.size() : t.find_first_not_of('_'));
  }
  const std::size_t dot = t.rfind('.');
  if (dot != std::string::npos && dot != 0 && static_cast<long long>(t.size() - dot - 1) <= option_int(Opt::Cut)) {
    t.erase(dot);
  }
  if (t.size() > static_cast<std::size_t>(option_int(Opt::Truncate))) t.erase(option_int(Opt::Truncate));
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  fuzz::reset_options_with_log();
  fuzz::set_title_options(input);
  const int job_id = input.ConsumeIntegral<int>();
  const std::string ps_title = input.ConsumeRandomLengthString(kMaxText);
  const std::string cmdline_title = input.ConsumeRemainingBytesAsString();

  // The buffer as the scanner leaves it: text, then zeros.
  char title[kTextBufferSize] = {};
  std::memcpy(title, ps_title.data(), ps_title.size());
  const std::size_t raw_length = std::strlen(title);

  char sanitized[kTextBufferSize];
  std::memcpy(sanitized, title, sizeof title);
  const int result = sanitize_title(sanitized);
  fuzz::check_sanitized_title(sanitized, raw_length, result);
  FUZZ_CHECK(model_sanitize(title) == sanitized, std::string("sanitized: ") + sanitized);

  select_title(title, cmdline_title.c_str(), job_id);
  fuzz::check_final_title(title, job_id);
  return 0;
}
