#include "delivery/page_step.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "common/pdf_pages.h"
#include "common/test_helpers.h"

#include <fcntl.h>

namespace vellumix {
namespace {

// The step itself on a real five-page PDF, with the tools installed here.
class PageStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::make_pdf(test::numbered_ps(5), pdf_)) << "Ghostscript could not make the test document";
    // Kept to restore the file between cases and to show that a failed or idle step changed no
    // byte.
    original_ = test::read_file(pdf_);
    ::setenv("PPD", VELLUMIX_SOURCE_DIR "/data/vellumix.ppd", 1);
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
    ::unsetenv("CONTENT_TYPE");
    ::unsetenv("CUPS_SERVERBIN");
  }
  // The environment belongs to the whole process, so values that point into this test's directory
  // must not reach the next test.
  void TearDown() override {
    ::unsetenv("PPD");
    ::unsetenv("TMPDIR");
    ::unsetenv("CUPS_SERVERBIN");
  }

  // The file is opened for reading and writing because the step gets only the descriptor and must
  // put its result back through it. A step with nothing to do also returns true.
  bool apply(const std::string& options) {
    const PageStep step = prepare_page_step(options.c_str(), "42", "bob", "Numbered pages");
    UniqueFd fd(::open(pdf_.c_str(), O_RDWR | O_CLOEXEC));
    return apply_page_step(step, fd.get());
  }

  test::TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in the order of
  // declaration.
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
    // One inner list for each sheet of the result, holding the numbers of the document pages on
    // it.
    Sheets sheets;
    test::PageGeometry first;  // of the first page
  };
  const test::PageGeometry a4{595, 842, 0}, a4_turned{842, 595, 270};
  // Five pages at number-up=2 make the sheets {1,2}, {3,4} and {5}; page-set=odd then keeps the
  // first and third sheet. A range past the end is cut, so 4-9 gives pages 4 and 5, and "5,1"
  // comes out in document order.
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
    // An empty sheet list alone would also fit a blank page, so the reversed text is checked as
    // well.
    if (std::string(c.options).starts_with("mirror")) {
      EXPECT_EQ(test::pdf_page_text(pdf_, 1), "1 egaP 1 ediS");
    }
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
  // Each call starts from the A5 document again. The width of the first word measures the scale,
  // and dividing it by the unscaled width gives the factor.
  auto scaled = [&](const std::string& options) {
    test::write_file(pdf_, a5);
    EXPECT_TRUE(apply(options)) << options;
    EXPECT_EQ(test::pdf_page_geometry(pdf_, 1).width, 595) << options;
    return test::pdf_first_word_width(pdf_, 1);
  };
  // Reversing the order makes the layout run without scaling anything, which gives the base width.
  const double placed = scaled("outputorder=reverse");
  ASSERT_GT(placed, 0);
  const double fit = scaled("fit-to-page") / placed;
  // A5 to A4 is a factor of about 1.41 (595 / 420). Fitting to the printable area stays below that
  // because of the margins, so only a lower bound is set, and filling must come out larger.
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
  // Five pages have no page 9 and none from 6 on; at number-up=2 there are three sheets, so no
  // fourth; and page 5 is not even.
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
  // "$6" is the input file, the sixth argument of a CUPS filter. The last script writes out the
  // complete PDF and then exits with 1, so good output does not make up for a bad status.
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
  // With the layout impossible and no pages to select, nothing remains to be done and the step is
  // inactive.
  const PageStep layout_only = prepare_page_step("number-up=2 mirror", "42", "bob", "t");
  EXPECT_FALSE(layout_only.active());
  // Without the layout, page-ranges counts the document's own pages.
  ASSERT_TRUE(apply("number-up=2 page-ranges=2"));
  EXPECT_EQ(test::pdf_sheets(pdf_), Sheets{{2}});
}

TEST_F(PageStepTest, PageSelectionKeepsTheBookmarks) {
  // The bookmark points at page 3 of four.
  ASSERT_TRUE(test::make_pdf(test::numbered_ps(4) + "[/Title (Chapter Three) /Page 3 /OUT pdfmark\n", pdf_));
  ASSERT_TRUE(apply("page-ranges=2-3"));
  const test::ProcessResult outlines =
      test::run_plain_tool({"/usr/bin/qpdf", "--json=2", "--json-key=outlines", pdf_});
  EXPECT_NE(outlines.out.find("\"title\": \"Chapter Three\""), std::string::npos) << outlines.out;
  // Once pages 2-3 are selected, the old page 3 is the second page, so the bookmark's target must
  // have moved to 2.
  EXPECT_NE(outlines.out.find("\"destpageposfrom1\": 2"), std::string::npos) << outlines.out;
}

}  // namespace
}  // namespace vellumix
