// The structure of PDF files that real programs wrote, and of damaged
// ones, as the backend reads it to judge a PDF document and count pages.
#include "pdf_reader/pdf_pages.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "common/built_pdf.h"
#include "common/pdf_pages.h"
#include "common/test_helpers.h"
#include "base/unique_fd.h"

namespace vellumix {
namespace {

PdfPages count_file(const std::string& path, PageCount how) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd) << path;
  return count_pdf_pages(fd.get(), how);
}

// The same bytes with one text put for another of its length, so that the
// cross-reference table still holds.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(from.size(), to.size());
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class PdfPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gs_ = dir_ / "gs.pdf";
    ASSERT_TRUE(test::make_pdf(test::numbered_ps(3), gs_));
  }
  // A file made by a tool from the Ghostscript PDF; false when it failed.
  bool tool(const std::vector<std::string>& argv) { return test::run_plain_tool(argv).exit_status == 0; }

  test::TempDir dir_;
  std::string gs_;
};

TEST_F(PdfPagesTest, PdfsOfRealProgramsAreReadAndTheirPagesWalked) {
  struct Case {
    const char* what;
    std::vector<std::string> make;  // empty: Ghostscript's own
    std::string file;
  };
  const Case cases[] = {
      {"Ghostscript", {}, gs_},
      {"qpdf, object and cross-reference streams",
       {"/usr/bin/qpdf", "--object-streams=generate", gs_, dir_ / "objstm.pdf"}, dir_ / "objstm.pdf"},
      {"qpdf, linearized", {"/usr/bin/qpdf", "--linearize", gs_, dir_ / "linear.pdf"}, dir_ / "linear.pdf"},
      {"qpdf, an update appended (/Prev)",
       {"/usr/bin/qpdf", "--deterministic-id", gs_, "--pages", gs_, "1-3", "--", dir_ / "pages.pdf"},
       dir_ / "pages.pdf"},
      {"cairo", {"/usr/bin/pdftocairo", "-pdf", gs_, dir_ / "cairo.pdf"}, dir_ / "cairo.pdf"},
      {"qpdf, a tree of many levels",
       {"/usr/bin/qpdf", "--empty", "--pages", gs_, gs_, gs_, gs_, "--", dir_ / "twelve.pdf"}, dir_ / "twelve.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.make.empty()) {
      if (!test::exists(c.make[0])) continue;
      ASSERT_TRUE(tool(c.make));
    }
    const int pages = test::pdf_pages(c.file);
    ASSERT_GT(pages, 0);
    for (const PageCount how : {PageCount::Walked, PageCount::Claimed}) {
      const PdfPages read = count_file(c.file, how);
      EXPECT_EQ(read.problem, "");
      EXPECT_EQ(read.pages, pages);
    }
  }
}

// The sender's /Count says what it likes; the pages are those of the tree.
TEST_F(PdfPagesTest, AWalkCountsTheTreeAndNotItsCount) {
  const std::string whole = test::read_file(gs_);
  for (const char* claim : {"1", "9"}) {
    SCOPED_TRACE(claim);
    test::write_file(dir_ / "lie.pdf", replaced(whole, "/Count 3", std::string("/Count ") + claim));
    EXPECT_EQ(count_file(dir_ / "lie.pdf", PageCount::Walked).pages, 3);
    EXPECT_EQ(count_file(dir_ / "lie.pdf", PageCount::Claimed).pages, std::stoi(claim));
  }
}

TEST_F(PdfPagesTest, DamagedPdfsAreNotReadAndSayWhy) {
  const std::string whole = test::read_file(gs_);
  const std::size_t startxref = whole.rfind("startxref");
  struct Case {
    const char* what;
    std::string content;
    const char* problem;
  };
  const Case cases[] = {
      {"cut short", whole.substr(0, 2000), "it has no cross-reference table (cut short?)"},
      {"garbage", "%PDF-1.4\ngarbage\n%%EOF\n", "it has no cross-reference table (cut short?)"},
      {"startxref past the end", whole.substr(0, startxref) + "startxref\n999999999\n%%EOF\n",
       "its cross-reference table is missing (cut short?)"},
      // Every offset one byte off: what a reader that rebuilds the table
      // would mend, at the cost of reading the whole file.
      {"objects moved", whole.substr(0, 10) + whole.substr(11), "its cross-reference table does not match its objects"},
      {"no pages", test::built_pdf_of("", 0, 0), "it has no pages"},
      {"no pages but a /Count", test::built_pdf_of("", 4, 0), "it has no pages"},
      {"a loop", test::built_pdf_of("3 0 R 2 0 R", 2, 1), "its page tree has a loop"},
      {"a kid that is no page",
       test::built_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Font >>"}),
       "its page tree is damaged"},
      {"a kid that is not there", test::built_pdf_of("7 0 R", 1, 0), "its page tree is damaged"},
      {"no catalog", test::built_pdf({"<< /Type /Catalog >>"}), "it has no page tree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(dir_ / "damaged.pdf", c.content);
    const PdfPages read = count_file(dir_ / "damaged.pdf", PageCount::Walked);
    EXPECT_EQ(read.problem, c.problem);
    EXPECT_FALSE(read.encrypted);
  }
  // The same tree whole: the walk reads it.
  test::write_file(dir_ / "built.pdf", test::built_pdf_of("3 0 R 4 0 R", 2, 2));
  EXPECT_EQ(count_file(dir_ / "built.pdf", PageCount::Walked).pages, 2);
}

}  // namespace
}  // namespace vellumix
