// Whole jobs: the result is judged by the converter's status and by the
// output file being a whole PDF; names, extension and labels of the output
// file.
#include <gtest/gtest.h>

#include <string>

#include "common/status_lines.h"
#include "e2e/job_fixture.h"

namespace vellumix::e2e {
namespace {

class ConversionJobTest : public JobTest {
 protected:
  const std::string post_record_ = base_ / "tmp/post-record";
};

// The child judges what the converter left in the file it made: only a
// whole PDF from a converter that succeeded is a finished job and replaces
// the older PDF of its name; anything else is removed and the older PDF
// stays as it was.
TEST_F(ConversionJobTest, ResultIsJudgedByTheOutputFile) {
  const std::string whole = base_ / "whole.pdf";
  test::write_file(whole, "%PDF-1.4\n" + std::string(3000, 'x') + "\n%%EOF\n");
  const std::string no_trailer = base_ / "no-trailer.pdf";
  test::write_file(no_trailer, "%PDF-1.4\n" + std::string(3000, 'x') + "\n%%EOF\n" + std::string(1100, 'y'));
  struct Case {
    const char* what;
    std::string converter;  // shell text; $2 is the output file
    const char* converter_line;
    bool whole;      // the output passes as a whole PDF
    bool finished;   // published, "PDF creation successfully finished", status 0
    const char* reason;  // the state message of a failed job
  };
  const Case cases[] = {
      {"writes a whole PDF", "cat '" + whole + "' > \"$2\"", "[DEBUG] ghostscript succeeded", true, true, ""},
      {"writes a whole PDF, then fails", "cat '" + whole + "' > \"$2\"; exit 1",
       "[ERROR] ghostscript reported an error", true, false, "Ghostscript failed"},
      {"fails but writes", "echo junk > \"$2\"; exit 1", "[ERROR] ghostscript reported an error", false, false,
       "Ghostscript failed"},
      {"writes a PDF without its trailer", "cat '" + no_trailer + "' > \"$2\"", "[DEBUG] ghostscript succeeded",
       false, false, "Ghostscript made no whole PDF"},
      {"writes an empty file", ": > \"$2\"", "[DEBUG] ghostscript succeeded", false, false,
       "Ghostscript made no whole PDF"},
      {"writes nothing", "exit 0", "[DEBUG] ghostscript succeeded", false, false, "Ghostscript made no whole PDF"},
      {"fails and writes nothing", "exit 7", "[ERROR] ghostscript reported an error", false, false,
       "Ghostscript failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_job();
    ::unlink(post_record_.c_str());
    set("GSCall", "%s %s %s %s");
    set("GhostScript", script("converter", "#!/bin/sh\n" + c.converter + "\n"));
    // The post-processing command sees the file as the judgement left it.
    set("PostProcessing", script("post", record_script(post_record_) + "test -e \"$1\" && echo there >> '" +
                                             post_record_ + "'\n"));
    const std::string out = base_ / "out/bob/Memo.pdf";
    // An older PDF of the name: replaced by a whole new one, else kept.
    test::make_dirs(base_ / "out/bob");
    EXPECT_EQ(::chown((base_ / "out/bob").c_str(), bob().uid, bob().gid), 0);
    test::write_file(out, "older");
    const test::ProcessResult r = run("bob", "Memo", kUntitledPs);
    EXPECT_EQ(r.exit_status, c.finished ? 0 : 5);
    EXPECT_EQ(test::without_progress(r.err), c.finished ? "" : std::string("ERROR: ") + c.reason + "\n");
    EXPECT_EQ(output_file(), out);
    EXPECT_TRUE(logged(c.converter_line));
    EXPECT_TRUE(logged(c.finished ? "[STATUS] PDF creation successfully finished" : "[STATUS] PDF creation failed"));
    EXPECT_EQ(test::read_file(out), c.finished ? test::read_file(whole) : "older");
    if (c.finished) {
      EXPECT_EQ(info(out).mode, 0600);
      EXPECT_TRUE(logged("[DEBUG] output file published: " + out));
    } else {
      if (!c.whole) {
        EXPECT_TRUE(logged("[ERROR] the new PDF for " + out + " is not whole: " + c.reason));
      }
      EXPECT_TRUE(logged("[DEBUG] incomplete new PDF for " + out + " removed"));
    }
    EXPECT_EQ(test::directory_entries(base_ / "out/bob"), std::vector<std::string>{"Memo.pdf"});
    EXPECT_TRUE(logged("[DEBUG] file mode set for user output: " + out));
    // Post-processing runs for a published PDF only: a failed job's name
    // holds the older file, which a script would take for the new one.
    EXPECT_EQ(test::exists(post_record_), c.finished);
    EXPECT_EQ(test::read_file(post_record_).find("there\n") != std::string::npos, c.finished);
    EXPECT_FALSE(test::exists(spool_file()));
  }
}
TEST_F(ConversionJobTest, ChildStepsInOrder) {
  set("PostProcessing", script("post", "#!/bin/sh\nexit 3\n"));
  const test::ProcessResult r = run("bob", "Memo", kUntitledPs);
  EXPECT_EQ(r.exit_status, 0);
  const std::string out = base_ / "out/bob/Memo.pdf";
  const std::string post = base_ / "post '" + out + "' 'bob' 'bob'";
  // The parent logs its wait right after the fork, while the child starts
  // logging too, so that line may stand anywhere before the spool file's
  // removal; it is checked on its own.
  const Lines lines = log();
  const auto waiting = std::find(lines.begin(), lines.end(), "[DEBUG] waiting for child to exit");
  const auto unlinked = std::find(lines.begin(), lines.end(), "[DEBUG] spoolfile unlinked: " + spool_file());
  EXPECT_LT(waiting, unlinked);
  Lines child;
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    if (it == waiting) continue;
    if (*it == "[DEBUG] entering child process") child.clear();
    child.push_back(*it);
  }
  // The errno line of the error is not looked at.
  std::erase_if(child, [](const std::string& l) { return l.rfind("[DEBUG] ERRNO: ", 0) == 0; });
  EXPECT_EQ(child, (Lines{"[DEBUG] entering child process", "[DEBUG] ghostscript succeeded",
                          "[DEBUG] file mode set for user output: " + out,
                          "[DEBUG] output file published: " + out,
                          "[DEBUG] postprocessing commandline built: " + post,
                          "[DEBUG] postprocessing has finished: 768",
                          "[DEBUG] spoolfile unlinked: " + spool_file(),
                          "[STATUS] PDF creation successfully finished", "[DEBUG] all memory has been freed"}));
  // The job's own directory inside "GSTmp", gone with the job.
  const std::string tmpdir = logged_after("[DEBUG] TMPDIR set for GhostScript: ");
  EXPECT_EQ(tmpdir.rfind(base_ / "tmp/vellumix-", 0), 0u) << tmpdir;
  EXPECT_FALSE(test::exists(tmpdir));
  EXPECT_TRUE(logged("[DEBUG] initialization finished: v3.0.1"));
}

TEST_F(ConversionJobTest, OutputFileNames) {
  struct Case {
    const char* extension;
    const char* label;
    const char* title;
    const char* name;
  };
  const Case cases[] = {
      {"", "0", "Memo", "Memo"},
      {"ps", "0", "Memo", "Memo.ps"},
      {"pdf", "1", "Quarterly report.doc", "job_77-Quarterly_report.pdf"},
      {"pdf", "2", "Quarterly report.doc", "Quarterly_report-job_77.pdf"},
      {"pdf", "2", "(stdin)", "untitled_document-job_77.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + " " + c.label + " " + c.title);
    fresh_job();
    set("OutExtension", c.extension);
    set("Label", c.label);
    const test::ProcessResult r = run("bob", c.title, kUntitledPs, false, "77");
    EXPECT_EQ(r.exit_status, 0);
    const std::string out = base_ / "out/bob/" + c.name;
    EXPECT_EQ(output_file(), out);
    EXPECT_NE(pdf_text(out).find("Untitled text"), std::string::npos);
  }
}

TEST_F(ConversionJobTest, AccountThatCannotBeTakenOnRunsNothing) {
  if (!as_root()) GTEST_SKIP() << "needs root: without it the commands run as the backend does";
  // A user id that no process can take: every change of the owner to it
  // leaves the owner as it is, but the conversion child cannot become it.
  test::write_file(base_ / "passwd", test::read_file(base_ / "passwd") + "vxbroken:x:4294967295:4205::/nonexistent:/bin/sh\n");
  set("PostProcessing", script("post", record_script(post_record_)));
  const test::ProcessResult r = run("vxbroken", "Memo", kUntitledPs);
  EXPECT_EQ(r.exit_status, 5) << r.err;
  EXPECT_EQ(test::without_progress(r.err), "ERROR: the identity of the job's account could not be taken\n");
  EXPECT_TRUE(logged("[ERROR] failed to take the identity of user: vxbroken"));
  EXPECT_FALSE(logged("[DEBUG] ghostscript succeeded"));
  EXPECT_FALSE(test::exists(post_record_));
  EXPECT_FALSE(test::exists(base_ / "out/vxbroken/Memo.pdf"));
}

}  // namespace
}  // namespace vellumix::e2e
