/*
 * Checks, by tables of option strings, the decisions taken before a PDF is touched.
 * plan_page_options turns the job's options and document type into a plan of layout options, page
 * ranges and page set; qpdf_page_list turns such a plan and a page count into a list of pages;
 * layout_page_size picks the sheet. No converter runs here, and the one file named that matters is
 * the PPD from the source tree.
 */
#include "delivery/page_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumix {
namespace {

// What each option string asks: the pdftopdf options (empty: no layout),
// the page ranges and the page set.
struct PlanCase {
  const char* options;
  const char* content_type;
  // Compared in order, and the order is the plan's own: "page-border=single number-up-layout=btlr"
  // comes out with number-up-layout first.
  std::vector<std::string> layout;
  // Sorted, with overlaps merged: "5,1-2,2-3,-1" becomes 1-3 and 5-5, since "-1" means 1-1.
  std::vector<PageRange> ranges;
  PageSet set;
};

TEST(PageOptionsPlan, DecidesFromTheOptionsAndTheDocumentType) {
  constexpr int End = PageRange::kToEnd;
  // One bad part voids the whole range option: "1,x" selects nothing, not page 1. Options that
  // only refine number-up are dropped without it. An explicit "landscape=no" keeps
  // orientation-requested=5 from counting, and print-scaling=auto does the same to fit-to-page.
  // Where a layout is asked, ranges and set appear twice: among the layout options, to be counted
  // on the sheets, and in the plan itself, which still selects pages when no layout can be made.
  const PlanCase cases[] = {
      {"", "application/pdf", {}, {}, PageSet::All},
      // The values print dialogs send when nothing is asked.
      {"number-up=1 page-set=all orientation-requested=3 print-scaling=auto mirror=false landscape=false "
       "fit-to-page=false page-ranges=1-",
       "application/pdf", {}, {}, PageSet::All},
      {"copies=3 collate=true sides=two-sided-long-edge media=A4,tray1 job-uuid=urn:uuid:1", nullptr, {}, {},
       PageSet::All},
      {"page-ranges=2-3", "application/pdf", {}, {{2, 3}}, PageSet::All},
      {"page-ranges=5,1-2,2-3,-1", nullptr, {}, {{1, 3}, {5, 5}}, PageSet::All},
      {"page-ranges=7-,2", nullptr, {}, {{2, 2}, {7, End}}, PageSet::All},
      {"page-ranges=3-1", nullptr, {}, {}, PageSet::All},
      {"page-ranges=1,x", nullptr, {}, {}, PageSet::All},
      {"page-set=odd", nullptr, {}, {}, PageSet::Odd},
      {"page-set=EVEN page-ranges=4-6", nullptr, {}, {{4, 6}}, PageSet::Even},
      {"number-up=2 page-ranges=2 page-set=odd", nullptr,
       {"number-up=2", "page-ranges=2", "page-set=odd"}, {{2, 2}}, PageSet::Odd},
      {"number-up=5", nullptr, {}, {}, PageSet::All},
      {"number-up=4 page-border=single number-up-layout=btlr", nullptr,
       {"number-up=4", "number-up-layout=btlr", "page-border=single"}, {}, PageSet::All},
      {"number-up-layout=btlr page-border=double position=top", nullptr, {}, {}, PageSet::All},
      {"landscape", "application/postscript", {"landscape=true"}, {}, PageSet::All},
      {"orientation-requested=4", "application/pdf", {"orientation-requested=4"}, {}, PageSet::All},
      {"landscape=no orientation-requested=5", nullptr, {}, {}, PageSet::All},
      {"fit-to-page mirror", nullptr, {"fit-to-page=true", "mirror=true"}, {}, PageSet::All},
      {"print-scaling=auto fit-to-page", nullptr, {}, {}, PageSet::All},
      {"print-scaling=fill", nullptr, {"print-scaling=fill"}, {}, PageSet::All},
      {"fill=yes crop-to-fit=true", nullptr, {"crop-to-fit=true", "fill=yes"}, {}, PageSet::All},
      {"outputorder=reverse", nullptr, {"OutputOrder=reverse"}, {}, PageSet::All},
      {"output-order=reverse-order", nullptr, {"output-order=reverse-order"}, {}, PageSet::All},
      {"page-delivery=same-order", nullptr, {}, {}, PageSet::All},
      // texttopdf has turned text pages already, imagetopdf has turned,
      // scaled, placed and mirrored the image.
      {"landscape orientation-requested=4", "text/plain", {}, {}, PageSet::All},
      {"landscape number-up=2", "text/plain", {"number-up=2"}, {}, PageSet::All},
      {"orientation-requested=4 fit-to-page mirror print-scaling=fit", "image/png", {}, {}, PageSet::All},
      {"number-up=2 position=top fill=yes", "image/jpeg", {"number-up=2"}, {}, PageSet::All},
      // A value that would need quoting in pdftopdf's option string.
      {"number-up=2 'page-border=single thick'", nullptr, {"number-up=2"}, {}, PageSet::All},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.options);
    const PagePlan plan = plan_page_options(c.options, c.content_type);
    EXPECT_EQ(plan.layout, c.layout);
    EXPECT_EQ(plan.ranges, c.ranges);
    EXPECT_EQ(plan.set, c.set);
    // A plan is empty only when all three parts ask nothing; a range or a set alone is enough to
    // make it count.
    EXPECT_EQ(plan.empty(), c.layout.empty() && c.ranges.empty() && c.set == PageSet::All);
  }
}

// Ranges are cut to the page count, so 4-9 of 5 pages is "4-5", and an empty list means that no
// page is left. Odd and even go by the page's number in the document, not its place in the
// selection: "2-5,8-" of 9 pages with the odd set gives 3, 5 and 9. With a set the pages are
// listed singly, without one as spans.
TEST(PageOptionsPlan, ListsTheSelectedPagesForQpdf) {
  struct Case {
    const char* options;
    int pages;
    const char* list;
  } cases[] = {
      {"page-ranges=2-3", 5, "2-3"},
      {"page-ranges=4-9", 5, "4-5"},
      {"page-ranges=7-", 5, ""},
      {"page-ranges=-2,4-", 5, "1-2,4-5"},
      {"page-set=odd", 5, "1,3,5"},
      {"page-set=even", 1, ""},
      {"page-set=even page-ranges=3-6", 9, "4,6"},
      {"page-set=odd page-ranges=2-5,8-", 9, "3,5,9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(qpdf_page_list(plan_page_options(c.options, nullptr), c.pages), c.list);
  }
}

// PageSize wins over media, and either wins over the PPD's default. Parts of media that name no
// size, such as "tray1", are passed over. The result is the standard size name, or an empty string
// when neither the job nor a readable PPD gives a size.
TEST(PageOptionsPlan, TakesTheSheetFromTheJobElseThePpd) {
  const std::string ppd = VELLUMIX_SOURCE_DIR "/data/vellumix.ppd";  // DefaultPageSize: A4
  EXPECT_EQ(layout_page_size("number-up=2", ppd.c_str()), "iso_a4_210x297mm");
  EXPECT_EQ(layout_page_size("number-up=2 media=Letter", ppd.c_str()), "na_letter_8.5x11in");
  EXPECT_EQ(layout_page_size("media=tray1,A5", ppd.c_str()), "iso_a5_148x210mm");
  EXPECT_EQ(layout_page_size("PageSize=Legal media=A5", ppd.c_str()), "na_legal_8.5x14in");
  EXPECT_EQ(layout_page_size("media-size=iso_a3_297x420mm", nullptr), "iso_a3_297x420mm");
  EXPECT_EQ(layout_page_size("media=nonsense", "/nonexistent.ppd"), "");
}

}  // namespace
}  // namespace vellumix
