// The PPD interface is deprecated in libcups 2.x but is the only way to read
// a queue's default page size; the warning is silenced for this file alone.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "delivery/page_options.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/cups_options.h"
#include "support/job_log.h"
#include "support/unique_ppd.h"

namespace vellumix {
namespace {

using OptionList = CupsOptions;

// An absent option comes in as null and matches nothing; b has to be non-null.
bool same(const char* a, const char* b) { return a != nullptr && strcasecmp(a, b) == 0; }
bool is_true(const char* v) { return same(v, "true") || same(v, "yes") || same(v, "on"); }
// Not the opposite of is_true: a value such as "5" is neither, and the tests that use !is_false
// take it as on.
bool is_false(const char* v) { return same(v, "false") || same(v, "no") || same(v, "off"); }

// A value that can go into pdftopdf's option string as it is.
bool plain_value(const char* v) {
  if (v == nullptr || *v == '\0') return false;
  for (const char* p = v; *p; ++p) {
    const char c = *p;
    // No space and no "=": the pairs are later joined with spaces into one string, where a space
    // inside a value would begin another option.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ',')) {
      return false;
    }
  }
  return true;
}

// The counts of pages per sheet that pdftopdf lays out.
bool supported_number_up(const char* v) {
  if (v == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(v, &end, 10);
  // The whole value has to be a number: "4x" stops at the "x" and is refused, as is a number too
  // large for long.
  if (errno != 0 || end == v || *end != '\0') return false;
  for (long ok : {2, 3, 4, 6, 8, 9, 10, 12, 15, 16}) {
    if (n == ok) return true;
  }
  // "1" ends here too: one page per sheet is no layout and gives no reason to run pdftopdf.
  return false;
}

enum class Kind {
  Applies,   // asks for a layout: pdftopdf runs
  Modifies,  // passed on when pdftopdf runs, no reason to run it alone
};

// One row of the table below. asks gets the whole option list besides its own value, so that one
// option can give way to another that is present.
struct LayoutOption {
  const char* name;
  Kind kind;
  bool (*asks)(const char* value, const OptionList& options);
  bool applied_to_text;   // texttopdf already did it
  bool applied_to_image;  // imagetopdf already did it
};

bool any_value(const char*, const OptionList&) { return true; }
bool reverse_order(const char* v, const OptionList&) {
  return same(v, "reverse") || same(v, "reverse-order");
}
// The output order is read from the first of these names that is present.
bool first_order_name(const char* name, const OptionList& options) {
  // Presence decides, not the value: with "OutputOrder=normal output-order=reverse" the first name
  // found is OutputOrder, so the output-order row declines and nothing is reversed.
  for (const char* n : {"OutputOrder", "output-order", "page-delivery"}) {
    if (options.get(n) != nullptr) return strcasecmp(n, name) == 0;
  }
  return false;
}
// Each order name has its own test, so when two of them ask for reverse, the layout gets the one
// that comes first in first_order_name.
bool output_order(const char* v, const OptionList& o) { return reverse_order(v, o) && first_order_name("OutputOrder", o); }
bool output_order_ipp(const char* v, const OptionList& o) {
  return reverse_order(v, o) && first_order_name("output-order", o);
}
bool page_delivery(const char* v, const OptionList& o) {
  return reverse_order(v, o) && first_order_name("page-delivery", o);
}
bool number_up(const char* v, const OptionList&) { return supported_number_up(v); }
bool turned(const char* v, const OptionList&) { return same(v, "4") || same(v, "5") || same(v, "6"); }
// Whatever is not a false word counts as a request.
bool landscape(const char* v, const OptionList&) { return !is_false(v); }
// "landscape", when given, wins over "orientation-requested".
bool orientation(const char* v, const OptionList& o) { return o.get("landscape") == nullptr && turned(v, o); }
// "print-scaling", when given, wins over the older scaling options.
bool print_scaling(const char* v, const OptionList&) { return same(v, "fit") || same(v, "fill"); }
bool fit_plot(const char* v, const OptionList& o) { return o.get("print-scaling") == nullptr && !is_false(v); }
// The scaling options give way in the order print-scaling, fitplot, fit-to-page, by presence
// alone: "fitplot=false fit-to-page=true" scales nothing, because fitplot is there.
bool fit_to_page(const char* v, const OptionList& o) { return o.get("fitplot") == nullptr && fit_plot(v, o); }
// Narrower than is_true: "on" does not count.
bool yes(const char* v, const OptionList& o) {
  return o.get("print-scaling") == nullptr && (same(v, "true") || same(v, "yes"));
}
bool mirror(const char* v, const OptionList&) { return is_true(v); }

// The spelling of a name here is the one handed to pdftopdf, whatever case the job used. The two
// flags are applied_to_text and applied_to_image, in that order.
constexpr LayoutOption kLayoutOptions[] = {
    {"number-up", Kind::Applies, number_up, false, false},
    {"orientation-requested", Kind::Applies, orientation, true, true},
    {"landscape", Kind::Applies, landscape, true, true},
    {"print-scaling", Kind::Applies, print_scaling, false, true},
    {"fitplot", Kind::Applies, fit_plot, false, true},
    {"fit-to-page", Kind::Applies, fit_to_page, false, true},
    {"fill", Kind::Applies, yes, false, true},
    {"crop-to-fit", Kind::Applies, yes, false, true},
    {"mirror", Kind::Applies, mirror, false, true},
    {"OutputOrder", Kind::Applies, output_order, false, false},
    {"output-order", Kind::Applies, output_order_ipp, false, false},
    {"page-delivery", Kind::Applies, page_delivery, false, false},
    {"number-up-layout", Kind::Modifies, any_value, false, false},
    {"page-border", Kind::Modifies, any_value, false, false},
    {"position", Kind::Modifies, any_value, false, true},
};

const LayoutOption* layout_option(const char* name) {
  for (const LayoutOption& option : kLayoutOptions) {
    if (strcasecmp(option.name, name) == 0) return &option;
  }
  return nullptr;
}

// A prefix test, so major needs its slash. A null type is neither text nor image, and then no
// option is left out as already applied.
bool type_is(const char* content_type, const char* major) {
  return content_type != nullptr && strncasecmp(content_type, major, std::strlen(major)) == 0;
}

// Reads a decimal page number of at least 1 at p; false when there is none.
bool read_page(const char*& p, int& page) {
  // Refuses signs and spaces, which strtol would let through.
  if (*p < '0' || *p > '9') return false;
  long n = 0;
  while (*p >= '0' && *p <= '9') {
    // With a 64-bit long the cap after each digit keeps n from overflowing however many digits
    // follow: 99999999999 reads as kToEnd.
    n = std::min<long>(n * 10 + (*p - '0'), PageRange::kToEnd);
    ++p;
  }
  // Pages count from 1, so "0" or "0-3" makes the whole list invalid.
  if (n < 1) return false;
  page = static_cast<int>(n);
  return true;
}

// The PWG name of a size name in any of the spellings CUPS knows.
std::string pwg_size(const char* name) {
  if (name == nullptr || *name == '\0') return {};
  // The three lookups go from the PWG name through the PPD name to the legacy name, and the first
  // hit wins: "A4" is found as a PPD name and gives "iso_a4_210x297mm".
  pwg_media_t* media = pwgMediaForPWG(name);
  if (media == nullptr) media = pwgMediaForPPD(name);
  if (media == nullptr) media = pwgMediaForLegacy(name);
  return media != nullptr && media->pwg != nullptr ? media->pwg : "";
}

}  // namespace

// Works on a local list, so ranges keeps its old content when the text is refused. An empty text
// is refused, and so is a trailing comma, since a page number has to follow each comma.
bool parse_page_ranges(const std::string& text, std::vector<PageRange>& ranges) {
  std::vector<PageRange> found;
  const char* p = text.c_str();
  for (;;) {
    PageRange range{1, PageRange::kToEnd};
    // "-4" stands for 1-4; a "-" with no number after it is refused.
    if (*p == '-') {
      ++p;
      if (!read_page(p, range.last)) return false;
    } else {
      if (!read_page(p, range.first)) return false;
      range.last = range.first;
      if (*p == '-') {
        ++p;
        range.last = PageRange::kToEnd;
        // "5-" keeps kToEnd as its end and "5-8" reads 8. In "5-x" nothing is read here, and the
        // comma check below refuses the "x".
        if (*p >= '0' && *p <= '9' && !read_page(p, range.last)) return false;
      }
    }
    if (range.last < range.first) return false;
    found.push_back(range);
    if (*p == '\0') break;
    if (*p != ',') return false;
    ++p;
  }
  // As CUPS prints them: each page once, in the document's order.
  std::sort(found.begin(), found.end(), [](const PageRange& a, const PageRange& b) { return a.first < b.first; });
  ranges.clear();
  for (const PageRange& range : found) {
    // Adjacent ranges merge as well as overlapping ones: "7,1-3,4-5" sorts to 1-3, 4-5, 7 and
    // becomes 1-5, 7. The test for kToEnd has to come first, because adding 1 to INT_MAX would
    // overflow.
    if (!ranges.empty() && (ranges.back().last == PageRange::kToEnd || range.first <= ranges.back().last + 1)) {
      // The larger end counts, since a later range may lie inside the earlier one: 1-9 and 2-3
      // stay 1-9.
      ranges.back().last = std::max(ranges.back().last, range.last);
    } else {
      ranges.push_back(range);
    }
  }
  return true;
}

// Fills everything but page_size, which prepare_page_step adds once it knows that pdftopdf can
// run.
PagePlan plan_page_options(const char* job_options, const char* content_type) {
  PagePlan plan;
  const OptionList options(job_options);

  if (const char* ranges = options.get("page-ranges")) {
    plan.ranges_text = ranges;
    if (!parse_page_ranges(ranges, plan.ranges)) {
      write_log(LOG_STATUS, "page option ignored, not a list of page ranges: page-ranges=%s", ranges);
      plan.ranges.clear();
    } else if (plan.ranges.size() == 1 && plan.ranges[0] == PageRange{1, PageRange::kToEnd}) {
      plan.ranges.clear();  // every page
    }
  }
  const char* set = options.get("page-set");
  if (same(set, "odd")) plan.set = PageSet::Odd;
  if (same(set, "even")) plan.set = PageSet::Even;

  const bool text = type_is(content_type, "text/");
  const bool image = type_is(content_type, "image/");
  std::vector<std::string> modifiers;
  for (const cups_option_t& option : options) {
    const LayoutOption* known = layout_option(option.name);
    if (known == nullptr || (text && known->applied_to_text) || (image && known->applied_to_image)) continue;
    // plain_value has to run first: it turns away null, which landscape and fit_plot would take as
    // a request and which cannot be appended to the string.
    if (!plain_value(option.value) || !known->asks(option.value, options)) continue;
    std::string pair = std::string(known->name) + "=" + option.value;
    if (known->kind == Kind::Applies) {
      plan.layout.push_back(std::move(pair));
    } else {
      // Held back until the loop has shown whether a layout option applies: "page-border=single"
      // alone starts no tool, while "page-border=single number-up=2" gives number-up=2, then
      // page-border=single.
      modifiers.push_back(std::move(pair));
    }
  }
  // The page-ranges text can be passed on as the job gave it: ranges is only filled when
  // parse_page_ranges accepted the text, which then holds nothing but digits, commas and hyphens.
  if (plan.lays_out()) {
    plan.layout.insert(plan.layout.end(), modifiers.begin(), modifiers.end());
    // pdftopdf counts these on the sheets it makes.
    if (!plan.ranges.empty()) plan.layout.push_back("page-ranges=" + plan.ranges_text);
    if (plan.set != PageSet::All) plan.layout.push_back(plan.set == PageSet::Odd ? "page-set=odd" : "page-set=even");
  }
  return plan;
}

std::string layout_page_size(const char* job_options, const char* ppd_path) {
  const OptionList options(job_options);
  // A value that CUPS does not know as a size gives "" and the search goes on, so it does not hide
  // a later name.
  for (const char* name : {"media-size", "MediaSize", "page-size", "PageSize"}) {
    std::string size = pwg_size(options.get(name));
    if (!size.empty()) return size;
  }
  if (const char* media = options.get("media")) {
    std::string entries = media;
    std::size_t start = 0;
    while (start <= entries.size()) {
      // For the last entry find returns npos, which min turns into the length. With "Upper,A4" the
      // first entry ends at 5 and gives no size, the second runs from 6 to 8 and gives A4's name;
      // for an unknown last entry, start would become 9 and end the loop.
      const std::size_t comma = std::min(entries.find(',', start), entries.size());
      std::string size = pwg_size(entries.substr(start, comma - start).c_str());
      if (!size.empty()) return size;
      start = comma + 1;
    }
  }
  if (ppd_path == nullptr) return {};
  UniquePpd ppd(ppdOpenFile(ppd_path));
  if (!ppd) return {};
  ppd_option_t* page_size = ppdFindOption(ppd.get(), "PageSize");
  if (page_size == nullptr) return {};
  // size and defchoice point into the open PPD, so the name is copied into a string before ppd
  // goes out of scope.
  if (ppd_size_t* size = ppdPageSize(ppd.get(), page_size->defchoice)) {
    std::string name = pwg_size(size->name);
    if (!name.empty()) return name;
  }
  return pwg_size(page_size->defchoice);
}

std::string qpdf_page_list(const PagePlan& plan, int page_count) {
  std::vector<PageRange> ranges = plan.ranges;
  // A plan with only a page set has no ranges; it walks the whole document.
  if (ranges.empty()) ranges.push_back({1, PageRange::kToEnd});
  std::string list;
  auto add = [&list](int first, int last) {
    if (!list.empty()) list += ',';
    list += std::to_string(first);
    if (last != first) list += "-" + std::to_string(last);
  };
  for (const PageRange& range : ranges) {
    // Cuts the range to the document: in one of 5 pages, 4-9 becomes 4-5, and 8-9 ends before it
    // starts and adds nothing.
    const int last = std::min(range.last, page_count);
    if (plan.set == PageSet::All) {
      if (range.first <= last) add(range.first, last);
      continue;
    }
    const int parity = plan.set == PageSet::Odd ? 1 : 0;
    // A page set breaks ranges into single pages: 2-5 with odd gives "3,5". The parity is that of
    // the page's number in the document, not of its place in the range.
    for (int page = range.first; page <= last; ++page) {
      if (page % 2 == parity) add(page, page);
    }
  }
  return list;
}

}  // namespace vellumix
