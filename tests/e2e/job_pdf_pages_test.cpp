// PDF documents that real programs made are delivered, either way they
// come, and the pages the scheduler is told are those the PDF holds, not
// what its page tree's /Count claims.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pdf_pages.h"
#include "e2e/job_fixture.h"

namespace vellumix::e2e {
namespace {

using PdfPagesJobTest = JobTest;

// Gives the whole standard error of a job that copies a PDF, so an extra or missing line fails the
// comparison too. For 1 it ends in "(1 page)", for 4 in "(4 pages)".
std::string pages_report(int pages) {
  const std::string count = std::to_string(pages);
  return "INFO: Receiving the document\nINFO: Copying the PDF document\nPAGE: total " + count +
         "\nINFO: PDF saved (" + count + (pages == 1 ? " page" : " pages") + ")\n";
}

TEST_F(PdfPagesJobTest, PdfsOfOtherProgramsAreDeliveredAndCountedEitherWay) {
  test::TempDir dir;
  const std::string gs = dir / "gs.pdf";
  ASSERT_TRUE(test::make_pdf(test::numbered_ps(4), gs));
  struct Case {
    const char* what;
    // The command that makes the file, program first; empty when the file is already there.
    std::vector<std::string> make;
    std::string file;
  };
  const Case cases[] = {
      {"Ghostscript", {}, gs},
      {"qpdf with object streams", {"/usr/bin/qpdf", "--object-streams=generate", gs, dir / "qpdf.pdf"},
       dir / "qpdf.pdf"},
      {"qpdf linearized", {"/usr/bin/qpdf", "--linearize", gs, dir / "linear.pdf"}, dir / "linear.pdf"},
      {"cairo", {"/usr/bin/pdftocairo", "-pdf", gs, dir / "cairo.pdf"}, dir / "cairo.pdf"},
      {"groff", {"/bin/sh", "-c", "man -Tpdf groff > " + (dir / "groff.pdf")}, dir / "groff.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.make.empty()) {
      // The groff case names only /bin/sh here, so a missing man shows in the exit status instead.
      if (!test::exists(c.make[0]) || test::run_plain_tool(c.make).exit_status != 0) {
        std::printf("not made here, left out: %s\n", c.what);
        continue;
      }
    }
    const std::string pdf = test::read_file(c.file);
    // The length of the groff manual depends on what is installed, so the expected count is read
    // from each file.
    const int pages = test::pdf_pages(c.file);
    ASSERT_GT(pages, 0);
    for (const bool in_file : {false, true}) {
      SCOPED_TRACE(in_file ? "in a file" : "on standard input");
      // Otherwise the PDF of the run before could satisfy the comparison below.
      test::remove_tree(base_ / "out");
      const test::ProcessResult r = run("bob", "Payroll of bob", pdf, in_file);
      ASSERT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(r.err, pages_report(pages));
      EXPECT_EQ(test::read_file(output_file()), pdf);
    }
  }
}

// A three-page PDF whose tree's /Count says 1, or 9: the job counts 3.
TEST_F(PdfPagesJobTest, PagesAreCountedFromTheTreeNotItsCount) {
  test::TempDir dir;
  ASSERT_TRUE(test::make_pdf(test::numbered_ps(3), dir / "three.pdf"));
  const std::string three = test::read_file(dir / "three.pdf");
  const std::size_t count = three.find("/Count 3");
  // Without this check, npos + 7 would wrap around to 6 and the edit below would hit the PDF's
  // header.
  ASSERT_NE(count, std::string::npos);
  for (const char* claim : {"1", "9"}) {
    SCOPED_TRACE(claim);
    std::string lie = three;
    // "/Count " is 7 characters long, so this is the digit 3. One digit replaces another, which
    // keeps the byte offsets in the cross-reference table right.
    lie[count + 7] = claim[0];
    for (const bool in_file : {false, true}) {
      test::remove_tree(base_ / "out");
      const test::ProcessResult r = run("bob", "Payroll of bob", lie, in_file);
      ASSERT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(r.err, pages_report(3));
    }
  }
}

}  // namespace
}  // namespace vellumix::e2e
