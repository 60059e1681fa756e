#include "delivery/page_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "common/pdf_pages.h"
#include "common/test_helpers.h"
#include "delivery/page_step.h"

#include <fcntl.h>

namespace vellumix {
namespace {

// What each option string asks: the pdftopdf options (empty: no layout),
// the page ranges and the page set.
struct PlanCase {
  const char* options;
  const char* content_type;
  std::vector<std::string> layout;
  std::vector<PageRange> ranges;
  PageSet set;
};

TEST(PageOptionsPlan, DecidesFromTheOptionsAndTheDocumentType) {
  constexpr int End = PageRange::kToEnd;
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
    EXPECT_EQ(plan.empty(), c.layout.empty() && c.ranges.empty() && c.set == PageSet::All);
  }
}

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

TEST(PageOptionsPlan, TakesTheSheetFromTheJobElseThePpd) {
  const std::string ppd = VELLUMIX_SOURCE_DIR "/data/vellumix.ppd";  // DefaultPageSize: A4
  EXPECT_EQ(layout_page_size("number-up=2", ppd.c_str()), "iso_a4_210x297mm");
  EXPECT_EQ(layout_page_size("number-up=2 media=Letter", ppd.c_str()), "na_letter_8.5x11in");
  EXPECT_EQ(layout_page_size("media=tray1,A5", ppd.c_str()), "iso_a5_148x210mm");
  EXPECT_EQ(layout_page_size("PageSize=Legal media=A5", ppd.c_str()), "na_legal_8.5x14in");
  EXPECT_EQ(layout_page_size("media-size=iso_a3_297x420mm", nullptr), "iso_a3_297x420mm");
  EXPECT_EQ(layout_page_size("media=nonsense", "/nonexistent.ppd"), "");
}

// The step itself on a real five-page PDF, with the tools installed here.
class PageStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::make_pdf(test::numbered_ps(5), pdf_)) << "Ghostscript could not make the test document";
    original_ = test::read_file(pdf_);
    ::setenv("PPD", VELLUMIX_SOURCE_DIR "/data/vellumix.ppd", 1);
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
    ::unsetenv("CONTENT_TYPE");
    ::unsetenv("CUPS_SERVERBIN");
  }
  void TearDown() override {
    ::unsetenv("PPD");
    ::unsetenv("TMPDIR");
    ::unsetenv("CUPS_SERVERBIN");
  }

  bool apply(const std::string& options) {
    const PageStep step = prepare_page_step(options.c_str(), "42", "bob", "Numbered pages");
    UniqueFd fd(::open(pdf_.c_str(), O_RDWR | O_CLOEXEC));
    return apply_page_step(step, fd.get());
  }

  test::TempDir dir_;
  const std::string pdf_ = dir_ / "job.pdf";
  std::string original_;
};

using test::Sheets;

TEST_F(PageStepTest, AppliesEachOptionSetAsCupsDoes) {
  if (!test::have_pdftopdf()) {
    VELLUMIX_CANNOT_RUN("cups-filters is not installed");
  }
  struct Case {
    const char* options;
    Sheets sheets;
    test::PageGeometry first;  // of the first page
  };
  const test::PageGeometry a4{595, 842, 0}, a4_turned{842, 595, 270};
  const Case cases[] = {
      {"page-ranges=2-3", {{2}, {3}}, a4},
      {"page-ranges=4-9", {{4}, {5}}, a4},
      {"page-ranges=5,1", {{1}, {5}}, a4},
      {"page-set=odd", {{1}, {3}, {5}}, a4},
      {"page-set=even page-ranges=2-4", {{2}, {4}}, a4},
      {"number-up=2", {{1, 2}, {3, 4}, {5}}, a4_turned},
      // Counted on the sheets: the second sheet holds pages 3 and 4.
      {"number-up=2 page-ranges=2", {{3, 4}}, a4_turned},
      {"number-up=2 page-set=odd", {{1, 2}, {5}}, a4_turned},
      {"number-up=4", {{1, 2, 3, 4}, {5}}, a4},
      {"number-up=2 media=Letter", {{1, 2}, {3, 4}, {5}}, {792, 612, 270}},
      {"orientation-requested=4", {{1}, {2}, {3}, {4}, {5}}, a4_turned},
      {"orientation-requested=5 page-ranges=1", {{1}}, {842, 595, 90}},
      {"orientation-requested=6 page-ranges=1", {{1}}, {595, 842, 180}},
      {"outputorder=reverse page-ranges=1-3", {{3}, {2}, {1}}, a4},
      // Mirrored, the text reads backwards.
      {"mirror page-ranges=1", {{}}, a4},
      {"fit-to-page page-ranges=2", {{2}}, a4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    test::write_file(pdf_, original_);
    ASSERT_TRUE(apply(c.options));
    EXPECT_EQ(test::pdf_sheets(pdf_), c.sheets);
    const test::PageGeometry g = test::pdf_page_geometry(pdf_, 1);
    EXPECT_EQ(g.width, c.first.width);
    EXPECT_EQ(g.height, c.first.height);
    EXPECT_EQ(g.rotation, c.first.rotation);
    if (std::string(c.options).starts_with("mirror")) EXPECT_EQ(test::pdf_page_text(pdf_, 1), "1 egaP 1 ediS");
  }
}

// An A5 document on the A4 sheet: placed as it is, scaled to fit the
// printable area, scaled to fill the sheet; crop-to-fit crops only what is
// larger than the sheet.
TEST_F(PageStepTest, ScalingOptionsScaleTheContent) {
  if (!test::have_pdftopdf()) {
    VELLUMIX_CANNOT_RUN("cups-filters is not installed");
  }
  ASSERT_TRUE(test::make_pdf(test::numbered_ps(2, "Side", 420, 595), pdf_));
  const std::string a5 = test::read_file(pdf_);
  auto scaled = [&](const std::string& options) {
    test::write_file(pdf_, a5);
    EXPECT_TRUE(apply(options)) << options;
    EXPECT_EQ(test::pdf_page_geometry(pdf_, 1).width, 595) << options;
    return test::pdf_first_word_width(pdf_, 1);
  };
  const double placed = scaled("outputorder=reverse");
  ASSERT_GT(placed, 0);
  const double fit = scaled("fit-to-page") / placed;
  EXPECT_GT(fit, 1.2);
  EXPECT_DOUBLE_EQ(scaled("print-scaling=fit") / placed, fit);
  const double fill = scaled("fill=yes") / placed;
  EXPECT_GT(fill, fit);
  EXPECT_DOUBLE_EQ(scaled("print-scaling=fill") / placed, fill);
  EXPECT_DOUBLE_EQ(scaled("crop-to-fit=true") / placed, 1.0);
}

TEST_F(PageStepTest, ASelectionWithoutPagesFails) {
  if (!test::have_pdftopdf()) {
    VELLUMIX_CANNOT_RUN("cups-filters is not installed");
  }
  for (const char* options : {"page-ranges=9", "page-ranges=6-", "number-up=2 page-ranges=4", "page-set=even page-ranges=5"}) {
    SCOPED_TRACE(options);
    test::write_file(pdf_, original_);
    EXPECT_FALSE(apply(options));
  }
}

// Stand-ins for pdftopdf that fail in the ways a converter can: a result
// with no page, a death halfway through, an error status. Each fails the
// step and leaves the PDF as it was.
TEST_F(PageStepTest, AFailingLayoutFailsTheStep) {
  const std::string empty_pdf = dir_ / "empty.pdf";
  ASSERT_EQ(test::run_plain_tool({"/usr/bin/qpdf", "--empty", empty_pdf}).exit_status, 0);
  ASSERT_EQ(test::run_plain_tool({"/usr/bin/qpdf", "--show-npages", empty_pdf}).out, "0\n");
  const std::string bin = dir_ / "serverbin";
  test::make_dirs(bin + "/filter");
  ::setenv("CUPS_SERVERBIN", bin.c_str(), 1);
  for (const std::string& body : std::vector<std::string>{"cat '" + empty_pdf + "'", "head -c 900 \"$6\"; kill -9 $$", "cat \"$6\"; exit 1"}) {
    SCOPED_TRACE(body);
    test::write_file(bin + "/filter/pdftopdf", "#!/bin/sh\n" + body + "\n");
    ::chmod((bin + "/filter/pdftopdf").c_str(), 0755);
    EXPECT_FALSE(apply("number-up=2"));
    EXPECT_EQ(test::read_file(pdf_), original_);
  }
}

TEST_F(PageStepTest, WithoutOptionsTheFileStaysAsItIs) {
  EXPECT_FALSE(prepare_page_step("copies=2 Label=1 PDFVer=1.7", "42", "bob", "t").active());
  EXPECT_TRUE(apply("copies=2 number-up=1"));
  EXPECT_EQ(test::read_file(pdf_), original_);
}

TEST_F(PageStepTest, WithoutPdftopdfOnlyThePagesAreSelected) {
  ::setenv("CUPS_SERVERBIN", (dir_ / "no-cups-filters").c_str(), 1);
  const PageStep layout_only = prepare_page_step("number-up=2 mirror", "42", "bob", "t");
  EXPECT_FALSE(layout_only.active());
  // Without the layout, page-ranges counts the document's own pages.
  ASSERT_TRUE(apply("number-up=2 page-ranges=2"));
  EXPECT_EQ(test::pdf_sheets(pdf_), Sheets{{2}});
}

TEST_F(PageStepTest, PageSelectionKeepsTheBookmarks) {
  ASSERT_TRUE(test::make_pdf(test::numbered_ps(4) + "[/Title (Chapter Three) /Page 3 /OUT pdfmark\n", pdf_));
  ASSERT_TRUE(apply("page-ranges=2-3"));
  const test::ProcessResult outlines =
      test::run_plain_tool({"/usr/bin/qpdf", "--json=2", "--json-key=outlines", pdf_});
  EXPECT_NE(outlines.out.find("\"title\": \"Chapter Three\""), std::string::npos) << outlines.out;
  EXPECT_NE(outlines.out.find("\"destpageposfrom1\": 2"), std::string::npos) << outlines.out;
}

}  // namespace
}  // namespace vellumix
