#pragma once

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace vellumix {

// Where the page tools live: qpdf selects pages (keeping bookmarks, links
// and form fields), cups-filters' pdftopdf lays them out.
inline constexpr const char kQpdfProgram[] = "/usr/bin/qpdf";
// The CUPS filter directory comes from CUPS_SERVERBIN, as for every filter.
inline constexpr const char kDefaultServerBin[] = "/usr/lib/cups";

enum class PageSet { All, Odd, Even };

// A page range as CUPS counts it; kToEnd as last runs to the last page.
struct PageRange {
  static constexpr int kToEnd = INT_MAX;
  int first;
  int last;
  bool operator==(const PageRange&) const = default;
};

// What a job's options ask of the finished PDF's pages. Page selection alone
// goes to qpdf; once any layout option applies, pdftopdf does it all, since
// CUPS counts page-ranges and page-set on the laid-out sheets.
struct PagePlan {
  std::string ranges_text;        // the page-ranges value as given
  std::vector<PageRange> ranges;  // ascending and disjoint; empty: every page
  PageSet set = PageSet::All;
  // The options for pdftopdf, "name=value" each, in the job's order;
  // empty when no layout option applies.
  std::vector<std::string> layout;
  // The PWG name of the sheet pdftopdf lays out on; empty: pdftopdf's own.
  std::string page_size;

  bool selects() const { return !ranges.empty() || set != PageSet::All; }
  bool lays_out() const { return !layout.empty(); }
  bool empty() const { return !selects() && !lays_out(); }
};

// The plan for a job's option string (as the scheduler passes it) and the
// document's original type (CONTENT_TYPE; may be null). Options that a
// filter earlier in the chain has already applied for that type are left
// out: texttopdf turns text pages, imagetopdf turns, scales and mirrors
// images. A page-ranges value that is not a list of ranges selects nothing
// and is ignored (the log says so).
PagePlan plan_page_options(const char* job_options, const char* content_type);

// The sheet for a layout: the first size that the job's options name
// ("media-size", "MediaSize", "page-size", "PageSize", then each entry of
// "media"), else the default PageSize of the PPD file at ppd_path (may be
// null). Returns its PWG name, or "" when none is known. Read as root, before
// the conversion child drops privileges: the account cannot read the PPD.
std::string layout_page_size(const char* job_options, const char* ppd_path);

// The pages of a document of page_count pages that the plan's selection
// keeps, in qpdf's page list syntax ("2-3,5"); "" when it keeps none.
std::string qpdf_page_list(const PagePlan& plan, int page_count);

// Reads a page-ranges value ("1-3,7,9-", "-4"): ascending, merged ranges;
// false when the text is not such a list.
bool parse_page_ranges(const std::string& text, std::vector<PageRange>& ranges);

}  // namespace vellumix
