// Jobs that cannot make their PDF: a full spool or output file system, a
// converter killed halfway, a PostScript error part-way, a copy that fails
// or a PDF cut short. None of them reads as done: the job ends with status
// 5 and its reason on standard error, and no broken file stays under the
// job's name.
#include <gtest/gtest.h>

#include <string>

#include "common/built_pdf.h"
#include "common/status_lines.h"
#include "e2e/job_fixture.h"
#include "e2e/leftovers.h"
#include "e2e/small_tmpfs.h"

namespace vellumix::e2e {
namespace {

// A PostScript document of the given number of pages, ten lines of text
// each that differ from page to page.
std::string long_postscript(int pages) {
  std::string ps = "%!PS-Adobe-3.0\n%%Title: Long report\n";
  for (int page = 1; page <= pages; ++page) {
    ps += "/Helvetica findfont 10 scalefont setfont\n";
    for (int line = 0; line < 10; ++line) {
      ps += "72 " + std::to_string(720 - line * 14) + " moveto (Page " + std::to_string(page) + " line " +
            std::to_string(line) + " of the long report, " + std::to_string(page * 31 + line * 7) + ") show\n";
    }
    ps += "showpage\n";
  }
  return ps + "%%EOF\n";
}

class FailureJobTest : public JobTest {
 protected:
  const std::string out_dir_ = base_ / "out/bob";
  const std::string out_ = out_dir_ + "/Long_report.pdf";

  // What every job without a PDF shows: status 5, its reason as the one
  // line on standard error, no copy of the document, no file of the job's
  // name unless it is whole.
  void expect_no_pdf(const test::ProcessResult& r, const std::string& reason) {
    EXPECT_EQ(r.exit_status, 5);
    EXPECT_EQ(test::without_progress(r.err), "ERROR: " + reason + "\n");
    EXPECT_FALSE(logged("[STATUS] PDF creation successfully finished"));
    EXPECT_EQ(spool_files(base_ / "spool"), std::vector<std::string>{});
    std::vector<std::string> temp = test::directory_entries(base_ / "tmp");
    std::erase_if(temp, [](const std::string& name) { return name.rfind("vellumix-", 0) != 0; });
    EXPECT_EQ(temp, std::vector<std::string>{});
  }
  void make_output_directory() {
    test::make_dirs(out_dir_);
    EXPECT_EQ(::chown(out_dir_.c_str(), bob().uid, bob().gid), 0);
    ::chmod(out_dir_.c_str(), 0700);
  }
};

TEST_F(FailureJobTest, FullFileSystems) {
  if (auto why = cannot_mount()) GTEST_SKIP() << *why;
  const std::string pdf = pdf_of(long_postscript(300));
  ASSERT_GT(pdf.size(), 128u * 1024);
  const std::string kFullOutput = "no space left on the device of the output directory";
  struct Case {
    const char* what;
    bool full_spool;  // else the output directory is full
    std::size_t size;
    std::string document;
    bool in_file;
    Lines lines;  // among the others
  };
  const Case cases[] = {
      // Nothing is converted from a spool file cut short.
      {"spool full, PostScript", true, 256 * 1024, long_postscript(1000), false, {}},
      {"spool full, PDF in a file", true, 64 * 1024, pdf, true, {}},
      // Where Ghostscript meets the full disk (on a page, or as it closes
      // the PDF and still ends with 0) depends on how busy the machine is;
      // what the user sees does not. The log says that the new PDF, not the
      // older one of its name, is broken, and why: the reason is read off
      // the output's file system while the new PDF still fills it.
      {"output full, PostScript", false, 100 * 1024, long_postscript(300), false,
       {"[ERROR] the new PDF for " + out_ + " is not whole: " + kFullOutput,
        "[DEBUG] incomplete new PDF for " + out_ + " removed", "[STATUS] PDF creation failed"}},
      // The copy fails.
      {"output full, PDF on stdin", false, 100 * 1024, pdf, false,
       {"[ERROR] ghostscript reported an error",
        "[ERROR] the new PDF for " + out_ + " is not whole: " + kFullOutput,
        "[DEBUG] incomplete new PDF for " + out_ + " removed", "[STATUS] PDF creation failed"}},
  };
  const std::string older = pdf_of(kHelloPs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_job();
    std::optional<SmallTmpfs> full;
    if (c.full_spool) {
      full.emplace(base_ / "spool", c.size);
    } else {
      full.emplace(out_dir_, c.size);
    }
    if (auto why = full->error()) GTEST_SKIP() << *why;
    // An older PDF of the job's name, which stays as it was.
    if (!c.full_spool) {
      make_output_directory();
      test::write_file(out_, older);
    }
    const test::ProcessResult r = run("bob", "Long report", c.document, c.in_file);
    if (c.full_spool) {
      const std::string spool = spool_file();
      expect_no_pdf(r, "failed to write spoolfile: " + spool);
      EXPECT_TRUE(logged("[ERROR] failed to write spoolfile: " + spool));
      EXPECT_TRUE(logged("[DEBUG] ERRNO: 28 (No space left on device)"));
      EXPECT_FALSE(logged("[DEBUG] entering child process"));
      EXPECT_EQ(test::directory_entries(out_dir_), std::vector<std::string>{});
    } else {
      expect_no_pdf(r, kFullOutput);
      EXPECT_EQ(test::read_file(out_), older);
      EXPECT_EQ(test::directory_entries(out_dir_), std::vector<std::string>{"Long_report.pdf"});
      // No error line calls the older PDF broken.
      for (const std::string& line : log()) {
        if (line.rfind("[ERROR]", 0) == 0) {
          EXPECT_EQ(line.find(": " + out_), std::string::npos) << line;
        }
      }
    }
    expect_logged_in_order(c.lines);
  }
}

// Converters that die: one killed by a signal after it wrote half a PDF,
// real Ghostscript stopped by a PostScript error on the fourth of five
// pages. A broken file is removed; the whole PDF of the first three pages
// stays for the user, but the job did not make what was asked.
TEST_F(FailureJobTest, ConverterThatDies) {
  const std::string half_pdf = base_ / "half.pdf";
  const std::string whole = pdf_of(long_postscript(20));
  test::write_file(half_pdf, whole.substr(0, whole.size() / 2));
  const std::string pages =
      "%!PS-Adobe-3.0\n%%Title: Long report\n/Helvetica findfont 20 scalefont setfont\n"
      "72 700 moveto (Page one) show showpage\n72 700 moveto (Page two) show showpage\n"
      "72 700 moveto (Page three) show showpage\n72 700 moveto (Page four) show nosuchoperator showpage\n"
      "72 700 moveto (Page five) show showpage\n%%EOF\n";
  struct Case {
    const char* what;
    std::string converter;  // empty: real Ghostscript
    std::string document;
    const char* reason;
    Lines lines;  // among the others
  };
  const Case cases[] = {
      {"killed halfway", "#!/bin/sh\ncat '" + half_pdf + "' > \"$2\"\nkill -KILL $$\n", long_postscript(20),
       "Ghostscript failed",
       {"[ERROR] ghostscript reported an error",
        "[ERROR] the new PDF for " + out_ + " is not whole: Ghostscript failed",
        "[DEBUG] incomplete new PDF for " + out_ + " removed"}},
      // Ghostscript ends the PDF of the pages before the error as a whole
      // one, but it is not the job's PDF. The operator is the document's
      // text: the reason, which every user sees, names only the kind, and
      // the log the error.
      {"PostScript error on page four", "", pages, "Ghostscript failed: PostScript error in the document",
       {"[DEBUG] Error: /undefined in nosuchoperator", "[ERROR] ghostscript reported an error",
        "[DEBUG] incomplete new PDF for " + out_ + " removed",
        "[ERROR] ghostscript stopped at a PostScript error: undefined in nosuchoperator"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_job();
    if (!c.converter.empty()) {
      set("GSCall", "%s %s %s %s");
      set("GhostScript", script("converter", c.converter));
    }
    // An older PDF of the name stays as it was.
    make_output_directory();
    test::write_file(out_, whole);
    const test::ProcessResult r = run("bob", "ignored", c.document);
    expect_no_pdf(r, c.reason);
    EXPECT_TRUE(logged("[STATUS] PDF creation failed"));
    for (const std::string& line : c.lines) EXPECT_TRUE(logged(line)) << line;
    EXPECT_EQ(test::read_file(out_), whole);
    EXPECT_EQ(test::directory_entries(out_dir_), std::vector<std::string>{"Long_report.pdf"});
  }
}

// A PDF document is whole, or it is not published, however it came: a
// filter may have died halfway through one on standard input, and the
// file the scheduler names may be cut short or damaged by whoever sent it.
TEST_F(FailureJobTest, DamagedPdfDocumentsFailTheirJobEitherWay) {
  const std::string whole = pdf_of(long_postscript(20));
  const std::string older = pdf_of(kHelloPs);
  struct Case {
    const char* what;
    std::string document;
    const char* why;
  };
  const Case cases[] = {
      {"cut short", whole.substr(0, 2000), "its end is missing (cut short?)"},
      {"cut short of its last bytes", whole.substr(0, whole.size() - 2000), "its end is missing (cut short?)"},
      {"garbage", "%PDF-1.4\ngarbage\n%%EOF\n", "it has no cross-reference table (cut short?)"},
      {"a table that needs rebuilding", whole.substr(0, 10) + whole.substr(11),
       "its cross-reference table does not match its objects"},
      {"no page", test::built_pdf_of("", 0, 0), "it has no pages"},
      {"a page tree in a loop", test::built_pdf_of("3 0 R 2 0 R", 2, 1), "its page tree has a loop"},
  };
  for (const Case& c : cases) {
    for (const bool in_file : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (in_file ? ", in a file" : ", on standard input"));
      fresh_job();
      make_output_directory();
      test::write_file(out_, older);
      const test::ProcessResult r = run("bob", "Long report", c.document, in_file);
      EXPECT_TRUE(logged("[DEBUG] ghostscript succeeded"));
      expect_no_pdf(r, std::string("the PDF document is not whole: ") + c.why);
      // Besides the identity line that every job logs first.
      Lines errors = log();
      std::erase_if(errors, [](const std::string& line) {
        return line.rfind("[ERROR]", 0) != 0 || line.rfind("[ERROR] group id ", 0) == 0;
      });
      EXPECT_EQ(errors, Lines{"[ERROR] the new PDF for " + out_ + " is not whole: " + c.why});
      EXPECT_EQ(test::read_file(out_), older);
      EXPECT_EQ(test::directory_entries(out_dir_), std::vector<std::string>{"Long_report.pdf"});
    }
  }
}

// The reason comes from the log's text, which can hold what the sender
// wrote: it reaches the scheduler as one line, so it cannot add a status
// line of its own.
TEST_F(FailureJobTest, ReasonIsOneLine) {
  set("AnonUser", "");
  set("LowerCase", "0");
  const test::ProcessResult r = run("vx\nSTATE: +forged\rPPD: DefaultLabel=2", "Memo", kHelloPs);
  EXPECT_EQ(r.exit_status, 5);
  EXPECT_EQ(r.err, "ERROR: anonymous access denied: vx STATE: +forged PPD: DefaultLabel=2\n");
}

}  // namespace
}  // namespace vellumix::e2e
