/*
 * Turns backend output lines into a running page count. take() checks the prefix, then follows one
 * of two forms: a total replaces the count, a page entry adds its copies. pages_ is written only
 * after the whole line has parsed, so a refused line changes nothing.
 */
#include "printer_app/backend/backend_pages.h"

#include <string_view>

namespace vellumix::printer_app {
namespace {

// Beyond any real job: a larger number is no number.
constexpr int kMaxPages = 1000000000;

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// A decimal number at the start of text, consumed; -1 when there is none.
int take_number(std::string_view& text) {
  long value = 0;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + (text[digits] - '0');
    // Tested after each digit, so a long run of digits is refused before value can grow far past
    // the limit.
    if (value > kMaxPages) return -1;
    ++digits;
  }
  if (digits == 0) return -1;
  text.remove_prefix(digits);
  return static_cast<int>(value);
}

}  // namespace

bool BackendPageCount::take(const std::string& line) {
  constexpr std::string_view kPrefix = "PAGE:";
  std::string_view text = line;
  if (text.substr(0, kPrefix.size()) != kPrefix) return false;
  text = skip_blanks(text.substr(kPrefix.size()));
  constexpr std::string_view kTotal = "total";
  if (text.substr(0, kTotal.size()) == kTotal) {
    text = skip_blanks(text.substr(kTotal.size()));
    const int total = take_number(text);
    if (total < 0 || !skip_blanks(text).empty()) return false;
    pages_ = total;
    return true;
  }
  // The page number must be there, but its value is dropped: "PAGE: 7 2" adds 2, not 7.
  if (take_number(text) < 0) return false;
  text = skip_blanks(text);
  int copies = 1;
  if (!text.empty()) {
    copies = take_number(text);
    if (copies < 0 || !skip_blanks(text).empty()) return false;
  }
  // The first entry counts from 0, not from the -1 that stands for no report.
  const long sum = static_cast<long>(pages_ < 0 ? 0 : pages_) + copies;
  pages_ = sum > kMaxPages ? kMaxPages : static_cast<int>(sum);
  return true;
}

}  // namespace vellumix::printer_app
