// Whole jobs with page options, run as the scheduler runs the backend: the
// finished PDF holds the pages, sheets and turns the options ask for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pdf_pages.h"
#include "common/status_lines.h"
#include "e2e/job_fixture.h"

namespace vellumix::e2e {
namespace {

using test::Sheets;

// Adds two things to the job fixture: a PPD at the path job_spec passes in PPD, and a five-page
// PDF whose numbered pages let a test tell which source pages ended up on which sheet. fresh_job
// removes neither, so both serve every job of a table.
class PageOptionsJobTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    // The queue's PPD, as CUPS keeps it: readable by root alone.
    test::write_file(base_ / "none.ppd", test::read_file(VELLUMIX_SOURCE_DIR "/data/vellumix.ppd"));
    ::chmod((base_ / "none.ppd").c_str(), 0600);
    // A fatal failure here keeps the test body from running, so no test works with an empty pdf_.
    ASSERT_TRUE(test::make_pdf(test::numbered_ps(5), base_ / "five.pdf"));
    pdf_ = test::read_file(base_ / "five.pdf");
  }

  // logged_after gives an empty string both for no match and for a match with nothing behind the
  // prefix, so a bare prefix line counts as not logged.
  bool logged_prefix(const std::string& prefix) const { return !logged_after(prefix).empty(); }

  std::string pdf_;
};

TEST_F(PageOptionsJobTest, PdfAndPostScriptJobsGetTheirPageOptions) {
  if (!test::have_pdftopdf()) {
    VELLUMIX_CANNOT_RUN("cups-filters is not installed");
  }
  // Each inner list of sheets is one output page, holding the numbers of the source pages on it;
  // first is the geometry of output page 1 alone.
  struct Case {
    const char* options;
    Sheets sheets;
    test::PageGeometry first;
  };
  const test::PageGeometry a4{595, 842, 0}, a4_turned{842, 595, 270};
  // Ranges count sheets after the layout: two-up makes {1,2}, {3,4}, {5}, so page-ranges=2 keeps
  // {3,4}. Without a layout, 4-9 is cut to pages 4 and 5, and the even set keeps 4 by its page
  // number, not its position. copies=2 leaves each sheet in the PDF once.
  const Case cases[] = {
      {"page-ranges=2-3", {{2}, {3}}, a4},
      {"page-set=odd", {{1}, {3}, {5}}, a4},
      {"page-ranges=4-9 page-set=even", {{4}}, a4},
      {"number-up=2", {{1, 2}, {3, 4}, {5}}, a4_turned},
      {"number-up=2 page-ranges=2", {{3, 4}}, a4_turned},
      {"number-up=2 PageSize=Letter", {{1, 2}, {3, 4}, {5}}, {792, 612, 270}},
      {"orientation-requested=4 page-ranges=1-2", {{1}, {2}}, a4_turned},
      {"job-uuid=urn:uuid:0 outputorder=reverse copies=2 collate=true", {{5}, {4}, {3}, {2}, {1}}, a4},
  };
  struct Document {
    const char* what;
    std::string text;
    bool in_file;
  };
  const Document documents[] = {
      {"PDF in a file", pdf_, true},
      {"PDF on stdin", pdf_, false},
      {"PostScript on stdin", test::numbered_ps(5), false},
  };
  for (const Document& d : documents) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(d.what) + ": " + c.options);
      // logged_after returns the first match, so a log kept from an earlier job could supply that
      // job's output name here.
      fresh_job();
      const test::ProcessResult r = run("bob", "pages", d.text, d.in_file, "42", c.options);
      EXPECT_EQ(r.exit_status, 0) << r.err;
      EXPECT_TRUE(logged("[STATUS] PDF creation successfully finished"));
      EXPECT_TRUE(logged_prefix("[DEBUG] page options commandline built: "));
      EXPECT_EQ(logged_after("[DEBUG] page options applied: "),
                std::to_string(c.sheets.size()) + (c.sheets.size() == 1 ? " page" : " pages"));
      const std::string out = output_file();
      EXPECT_EQ(test::pdf_sheets(out), c.sheets);
      const test::PageGeometry g = test::pdf_page_geometry(out, 1);
      EXPECT_EQ(g.width, c.first.width);
      EXPECT_EQ(g.height, c.first.height);
      EXPECT_EQ(g.rotation, c.first.rotation);
      const FileInfo file = info(out);
      EXPECT_EQ(file.mode, 0600);
      EXPECT_EQ(file.uid, bob().uid);
    }
  }
}

// The second set of options names page options too, but with values that leave the pages as they
// are, and copies=3 adds none. Comparing bytes also catches a PDF that was rewritten with the same
// pages.
TEST_F(PageOptionsJobTest, WithoutPageOptionsThePdfIsCopiedByteForByte) {
  for (const char* options : {"", "copies=3 number-up=1 page-set=all orientation-requested=3 sides=one-sided"}) {
    SCOPED_TRACE(options);
    fresh_job();
    const test::ProcessResult r = run("bob", "pages", pdf_, true, "42", options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(test::read_file(output_file()), pdf_);
    EXPECT_FALSE(logged_prefix("[DEBUG] page options commandline built: "));
  }
}

TEST_F(PageOptionsJobTest, PageOptionsThatLeaveNoPageFailTheJob) {
  struct Case {
    const char* options;
    const char* reason;
  };
  // Page 5 is odd, so the even set empties that range. Two-up turns five pages into three sheets,
  // so a range from sheet 4 on finds nothing.
  for (const Case& c : {Case{"page-ranges=9-12", "page-ranges 9-12 selects no page of this 5-page document"},
                        Case{"page-ranges=5 page-set=even", "page-ranges 5 with page-set even select no page of this 5-page document"},
                        Case{"number-up=2 page-ranges=4-", "the page options leave no page of this document"}}) {
    const char* options = c.options;
    SCOPED_TRACE(options);
    fresh_job();
    const test::ProcessResult r = run("bob", "pages", pdf_, true, "42", options);
    EXPECT_EQ(r.exit_status, 5);
    EXPECT_EQ(test::without_progress(r.err), std::string("ERROR: ") + c.reason + "\n");
    EXPECT_TRUE(logged("[STATUS] PDF creation failed"));
    EXPECT_FALSE(logged("[STATUS] PDF creation successfully finished"));
    // If no output name was logged, the path is empty and info reports no file, so this holds
    // whether or not the job got as far as naming one.
    EXPECT_FALSE(info(output_file()).exists);
  }
}

// What texttopdf and imagetopdf have applied already is not applied again.
TEST_F(PageOptionsJobTest, TheDocumentsOriginalTypeDecidesWhatIsLeftToDo) {
  if (!test::have_pdftopdf()) {
    VELLUMIX_CANNOT_RUN("cups-filters is not installed");
  }
  // The landscape turn is expected only for application/pdf; page-ranges=2 is still applied for
  // all three types.
  struct Case {
    const char* content_type;
    int rotation;
  } cases[] = {{"application/pdf", 270}, {"text/plain", 0}, {"image/png", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type);
    fresh_job();
    test::ProcessSpec spec = job_spec("bob", "pages", "42", "landscape page-ranges=2");
    spec.env["CONTENT_TYPE"] = c.content_type;
    // A file name after the five job arguments makes this the six-argument form, with nothing on
    // standard input.
    spec.argv.push_back(base_ / "five.pdf");
    const test::ProcessResult r = test::run_process(spec);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(test::pdf_sheets(output_file()), Sheets{{2}});
    EXPECT_EQ(test::pdf_page_geometry(output_file(), 1).rotation, c.rotation);
  }
}

// CUPS_SERVERBIN names a directory that the test never creates, so pdftopdf cannot be found below
// it even where cups-filters is installed. The job still succeeds and delivers the input
// unchanged.
TEST_F(PageOptionsJobTest, WithoutCupsFiltersLayoutOptionsAreIgnored) {
  fresh_job();
  test::ProcessSpec spec = job_spec("bob", "pages", "42", "number-up=2 mirror");
  spec.env["CUPS_SERVERBIN"] = base_ / "no-cups-filters";
  spec.argv.push_back(base_ / "five.pdf");
  const test::ProcessResult r = test::run_process(spec);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(logged_after("[STATUS] page layout options ignored, cups-filters not installed: "),
            base_ / "no-cups-filters/filter/pdftopdf");
  EXPECT_TRUE(logged("[STATUS] PDF creation successfully finished"));
  EXPECT_EQ(test::read_file(output_file()), pdf_);
}

}  // namespace
}  // namespace vellumix::e2e
