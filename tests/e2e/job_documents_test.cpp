// Whole jobs: documents become PDF files with the right name, owner and
// mode, and awkward names reach the commands as single arguments.
#include <gtest/gtest.h>

#include <string>

#include "common/status_lines.h"
#include "e2e/job_fixture.h"

namespace vellumix::e2e {
namespace {

using DocumentJobTest = JobTest;

TEST_F(DocumentJobTest, PostScriptIsConvertedAndPdfIsCopied) {
  const std::string pdf = pdf_of(kUntitledPs);
  ASSERT_FALSE(pdf.empty());
  struct Case {
    const char* what;
    std::string document;
    bool in_file;
    const char* title;
    const char* file_name;
    const char* text;
  };
  const Case cases[] = {
      {"PostScript on stdin", kHelloPs, false, "ignored", "Hello_World.pdf", "Hello vellumix"},
      {"PostScript in a file", kHelloPs, true, "ignored", "Hello_World.pdf", "Hello vellumix"},
      {"PDF on stdin", pdf, false, "Quarterly report.doc", "Quarterly_report.pdf", "Untitled text"},
      {"PDF in a file", pdf, true, "Quarterly report.doc", "Quarterly_report.pdf", "Untitled text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::remove_tree(base_ / "out");
    ::unlink(log_path().c_str());
    const test::ProcessResult r = run("bob", c.title, c.document, c.in_file);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(test::without_progress(r.err), "");

    const std::string dir = base_ / "out/bob";
    const std::string out = dir + "/" + c.file_name;
    EXPECT_EQ(output_file(), out);
    const FileInfo file = info(out);
    ASSERT_TRUE(file.exists);
    EXPECT_EQ(file.mode, 0600);
    EXPECT_EQ(file.uid, bob().uid);
    const FileInfo directory = info(dir);
    EXPECT_EQ(directory.mode, 0700);
    EXPECT_EQ(directory.uid, bob().uid);
    EXPECT_EQ(directory.gid, bob().gid);
    EXPECT_NE(pdf_text(out).find(c.text), std::string::npos) << pdf_text(out);

    const std::string spool = spool_file();
    EXPECT_EQ(spool.rfind(base_ / "spool/quirelet-", 0), 0u) << spool;
    EXPECT_FALSE(test::exists(spool));
    EXPECT_TRUE(logged("[DEBUG] spoolfile unlinked: " + spool));
    EXPECT_TRUE(logged(c.in_file ? "[DEBUG] input data read from file: " + base_ / "document"
                                 : "[DEBUG] input data read from stdin"));
    EXPECT_TRUE(logged("[STATUS] PDF creation successfully finished"));
    EXPECT_TRUE(logged("[DEBUG] all memory has been freed"));
    if (c.document == pdf) {
      EXPECT_EQ(test::read_file(out), pdf);
      // The copy writes to the file that the child made, by its descriptor.
      const std::string command = logged_after("[DEBUG] ghostscript commandline built: ");
      EXPECT_EQ(command.rfind("cp '" + spool + "' '/dev/fd/", 0), 0u) << command;
    } else {
      EXPECT_TRUE(logged("[DEBUG] ghostscript succeeded"));
    }
  }
}

// The document file that the scheduler named cannot be opened or read:
// the job ends without a PDF, and standard input never takes the file's
// place (it holds a document here that must not be printed).
TEST_F(DocumentJobTest, DocumentFileThatCannotBeReadEndsTheJob) {
  test::make_dirs(base_ / "a directory");
  const std::pair<const char*, std::string> cases[] = {
      {"missing", base_ / "no such document"},
      {"a directory", base_ / "a directory"},
  };
  for (const auto& [what, file] : cases) {
    SCOPED_TRACE(what);
    fresh_job();
    test::ProcessSpec spec = job_spec("bob", "Memo");
    spec.argv.push_back(file);
    spec.stdin_data = kHelloPs;
    const test::ProcessResult r = test::run_process(spec);
    EXPECT_EQ(r.exit_status, 5);
    const Lines lines = log();
    const auto failed = std::find(lines.begin(), lines.end(), "[ERROR] failed to open source stream");
    EXPECT_NE(failed, lines.end());
    EXPECT_EQ(std::find(lines.begin(), failed, "[DEBUG] source stream ready"), failed);
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find("input data read from"), std::string::npos) << line;
      EXPECT_EQ(line.find("PDF creation"), std::string::npos) << line;
      EXPECT_EQ(line.find("ghostscript"), std::string::npos) << line;
    }
    EXPECT_EQ(test::directory_entries(base_ / "out/bob"), Lines{});
    EXPECT_EQ(test::directory_entries(base_ / "spool"), Lines{});
  }
}

TEST_F(DocumentJobTest, DefaultLogOfAJob) {
  set("LogType", "3");
  const test::ProcessResult r = run("bob", "t", kHelloPs);
  EXPECT_EQ(r.exit_status, 0);
  const std::string ids = "[ERROR] group id " + std::to_string(as_root() ? lp_gid() : ::getgid()) +
                          ", user id " + std::to_string(::getuid());
  // The job's first line names it and its owner.
  EXPECT_EQ(log(), (Lines{"[STATUS] job 42 of bob", "[STATUS] directory created: " + base_ / "spool",
                          "[STATUS] spool directory created: " + base_ / "spool", ids,
                          "[STATUS] directory created: " + base_ / "out",
                          "[STATUS] directory created: " + base_ / "out/bob",
                          "[STATUS] PDF creation successfully finished"}));
  EXPECT_EQ(info(log_path()).mode, 0600);
}

// Names with quotes, blanks, "$", backquotes and semicolons come from the
// configuration and from a job user without an account; each must reach
// Ghostscript and the post-processing command as one argument, unchanged.
TEST_F(DocumentJobTest, AwkwardNamesReachTheCommandsAsSingleArguments) {
  const std::string gs_args = base_ / "tmp/gs-args";
  const std::string post_args = base_ / "tmp/post-args";
  set("GhostScript", script("gs-wrapper", record_script(gs_args) + "exec /usr/bin/gs \"$@\"\n"));
  set("PostProcessing", script("post", record_script(post_args)));
  const std::string anon_dir = base_ / "anon it's \"$HOME\" `id`; x $(id) \\";
  set("AnonDirName", anon_dir);
  set("LowerCase", "0");
  set("PDFVer", "1.5");
  const std::string job_user = "J. O'Neil \"$(id)\";`id` \\ $USER";

  const test::ProcessResult r = run(job_user, "it's $HOME `id`; rm x", kUntitledPs);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const std::string out = output_file();
  EXPECT_EQ(out.rfind(anon_dir + "/", 0), 0u) << out;
  // The command-line title has only safe characters left.
  EXPECT_EQ(out.substr(anon_dir.size() + 1), "it_s__HOME__id___rm_x.pdf");
  EXPECT_NE(pdf_text(out).find("Untitled text"), std::string::npos);
  EXPECT_TRUE(logged("[STATUS] PDF creation successfully finished"));

  const std::string gs = test::read_file(gs_args);
  EXPECT_NE(gs.find("\n<-dCompatibilityLevel=1.5>\n"), std::string::npos) << gs;
  // Ghostscript writes to the file that the child made, by its descriptor.
  EXPECT_NE(gs.find("\n<-sOutputFile=/dev/fd/"), std::string::npos) << gs;
  EXPECT_NE(gs.find("\n<-f>\n<" + spool_file() + ">\n"), std::string::npos) << gs;

  const std::string post = test::read_file(post_args);
  const std::string post_lines = post.substr(post.find('\n') + 1);
  EXPECT_EQ(post_lines, "<" + out + ">\n<vxanon>\n<" + job_user + ">\n");
  EXPECT_TRUE(logged("[DEBUG] postprocessing has finished: 0"));
}

}  // namespace
}  // namespace vellumix::e2e
