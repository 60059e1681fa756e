#include "intake/page_comments.h"

namespace vellumix {
namespace {

// Beyond any real document: a larger number is taken as no number.
constexpr int kMaxPages = 1000000;

int g_declared = 0;  // the last "%%Pages:" with a number
int g_marked = 0;    // "%%Page:" comments seen

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The decimal number after optional blanks, or 0 (none, or too large).
int leading_number(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  int value = 0;
  bool digits = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    if (value > kMaxPages) return 0;
    digits = true;
  }
  return digits ? value : 0;
}

}  // namespace

void note_page_comment(std::string_view line) {
  constexpr std::string_view kPages = "%%Pages:";
  constexpr std::string_view kPage = "%%Page:";
  if (starts_with(line, kPages)) {
    if (const int pages = leading_number(line.substr(kPages.size())); pages > 0) g_declared = pages;
  } else if (starts_with(line, kPage) && g_marked < kMaxPages) {
    ++g_marked;
  }
}

int document_page_count() { return g_declared > 0 ? g_declared : g_marked; }

}  // namespace vellumix
