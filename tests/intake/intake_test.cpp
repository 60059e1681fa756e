/*
 * Runs whole documents through the intake and checks what it leaves behind: the return value, the
 * spool file's bytes, the PDF flag, the title buffer and the log. The fixture points the option
 * table and the log at a temporary directory, and its helpers turn a string or an open stream into
 * one intake_document() call for job 42. The options, document_is_pdf and the log outlive a single
 * call, so tests that run several documents reset what the next check depends on. Options naming
 * the log must be set before the log is opened.
 */
#include "intake/intake.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "common/test_helpers.h"
#include "config/configured_log.h"
#include "config/option_table.h"
#include "intake/failing_stream.h"
#include "support/cancellable_stream.h"
#include "support/job_log.h"

namespace vellumix {
namespace {

using namespace std::string_literals;
using test::read_file;

// The option table, document_is_pdf, the umask and PRINTER belong to the whole process, so
// TearDown() undoes what SetUp() changes and no test sees another's settings.
class IntakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_options();
    document_is_pdf = false;
    // With this mask a newly created file gets no group or other permission bits, which the mode
    // checks below build on. The old mask is kept for TearDown().
    saved_mask_ = ::umask(077);
    ::setenv("PRINTER", "Intake", 1);
    // The log lies in the Log directory and its file name contains the PRINTER value, so both are
    // set before open_job_log(). log_text() reads that same path and must change with them.
    set_option(OPTSRC_CONFIG, "Log", dir_.path().c_str());
    set_option(OPTSRC_CONFIG, "LogType", "7");
    open_job_log();
    ASSERT_TRUE(job_log_is_open());
  }
  void TearDown() override {
    // TearDown() runs before the fixture's members are destroyed, so the log is closed while dir_
    // still exists.
    close_job_log();
    reset_options();
    document_is_pdf = false;
    ::umask(saved_mask_);
    ::unsetenv("PRINTER");
  }

  // Takes over the input stream. The string behind spool_path().c_str() is a temporary that lives
  // until the call returns, so the pointer must not be kept beyond it. Each call writes its title
  // into the same title_.
  int intake(UniqueFile input, const char* cmdline = "(stdin)", uid_t owner = ::geteuid()) {
    return intake_document(std::move(input), spool_path().c_str(), title_, cmdline, 42, owner);
  }
  // The document goes through a std::string, so zero bytes reach the stream only when the caller's
  // string has them: a plain literal is cut at its first zero byte, hence the "s" suffix or an
  // explicit length in such cases.
  int intake(const std::string& document, const char* cmdline = "(stdin)") {
    return intake(test::memory_stream(document), cmdline);
  }
  std::string spool_path() const { return dir_ / "quirelet-1"; }
  std::string spool() const { return read_file(spool_path()); }
  std::string log_text() const { return read_file(dir_ / "vellumix-Intake_log"); }
  // Finds text anywhere in the log. A text ending in "\n" also pins the end of the message, so a
  // longer message does not match by its beginning.
  bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }
  // Starts a fresh log, for tables that run many documents in one test.
  void restart_log() {
    // Closed before the unlink; a log left open would go on writing to the file that no longer has
    // a name, and log_text() would not find it.
    close_job_log();
    ::unlink((dir_ / "vellumix-Intake_log").c_str());
    open_job_log();
  }

  test::TempDir dir_;
  // Starts non-empty so that NoInputStream can tell a title the intake cleared from one it never
  // touched.
  char title_[kTextBufferSize] = "left over";
  mode_t saved_mask_ = 0;
};

struct ScanCase {
  const char* name;
  std::string input;
  // True sets FixNewlines to "1", where CR and form feed end a line as LF does. A closing
  // "%%EOF\r\n" is then copied only up to its CR, while the traditional read copies the LF too.
  bool fix_newlines;
  std::string spool;
  std::string ps_title;     // what the scan leaves for the title selection
  // Line ends and enclosing round brackets are gone here: "(Report)\n" becomes "Report". An empty
  // ps_title gives "job_42-untitled_document".
  const char* final_title;  // with the title argument "(stdin)" and job 42
  bool pdf = false;
};

// Nested documents are counted, not just skipped. In "embedded document with its own %%EOF" the
// inner "%!" line raises the level to 1, so "Inner" is no title; the first "%%EOF" brings it back
// to 0, "Outer" is taken, and the second "%%EOF" ends the copy before "Behind". Without an inner
// "%%EOF" the level never returns to 0, so the copy runs to the end and "Late" is ignored.
TEST_F(IntakeTest, ScansDocuments) {
  // 4095 bytes is the longest piece read as one line. After "%!PS\n", long_run + "a\n" is read as
  // 4095 bytes and then "a\n"; the second long_run fills a piece exactly, so the "%%EOF" behind it
  // starts a new piece and counts as the end marker although it stands in the middle of a line.
  const std::string long_run(4095, 'a');
  const ScanCase cases[] = {
      {"job language lines before the start", "\x1b%-12345X@PJL JOB\n@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS-Adobe-3.0\n%%Title: Report\nshowpage\n%%EOF\n",
       false, "%!PS-Adobe-3.0\n%%Title: Report\nshowpage\n%%EOF\n", "Report\n", "Report"},
      {"a byte in front of %! is no start", "\x04%!PS-Adobe-3.0\n%!PS\nbody\n", false, "%!PS\nbody\n", "",
       "job_42-untitled_document"},
      {"font header skipped, font inside the body nests",
       "%!PS-AdobeFont-1.0: Foo\nfontdata\n%!PS-Adobe-3.0\n%!PS-AdobeFont-1.0\n%%Title: Inner\n%%EOF\n%%Title: Outer\n%%EOF\nbehind\n",
       false, "%!PS-Adobe-3.0\n%!PS-AdobeFont-1.0\n%%Title: Inner\n%%EOF\n%%Title: Outer\n%%EOF\n", "Outer\n", "Outer"},
      {"PDF copied whole, bytes after its %%EOF included",
       "garbage\n%PDF-1.4\n%%Title: Not a title\n\0\xff binary\r\n%%EOF\nafter the end\n"s, false,
       "%PDF-1.4\n%%Title: Not a title\n\0\xff binary\r\n%%EOF\nafter the end\n"s, "", "job_42-untitled_document", true},
      {"embedded document with its own %%EOF",
       "%!PS-Adobe-3.0\n%%BeginDocument: x.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%Title: Inner\n%%EOF\n%%EndDocument\n%%Title: Outer\n%%EOF\n%%Title: Behind\n",
       false, "%!PS-Adobe-3.0\n%%BeginDocument: x.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%Title: Inner\n%%EOF\n%%EndDocument\n%%Title: Outer\n%%EOF\n",
       "Outer\n", "Outer"},
      {"embedded document without %%EOF runs to the end",
       "%!PS-Adobe-3.0\n%!PS-Adobe-3.0 EPSF-3.0\n%%Title: Inner\nbody\n%%Title: Late\n", false,
       "%!PS-Adobe-3.0\n%!PS-Adobe-3.0 EPSF-3.0\n%%Title: Inner\nbody\n%%Title: Late\n", "", "job_42-untitled_document"},
      {"only the first title counts", "%!PS\n%%Title: First\n%%Title: Second\n%%EOF\n", false,
       "%!PS\n%%Title: First\n%%Title: Second\n%%EOF\n", "First\n", "First"},
      {"blank title skipped, title without a blank taken", "%!PS\n%%Title: \t\n%%Title:(Report)\n%%EOF\n", false,
       "%!PS\n%%Title: \t\n%%Title:(Report)\n%%EOF\n", "(Report)\n", "Report"},
      {"%!PS-Adobe CR lets a later title in and keeps the level",
       "%!PS\n%%Title: One\n%!PS-Adobe\r\nbody\n%%Title: Two\n%%EOF\nbehind\n", false,
       "%!PS\n%%Title: One\n%!PS-Adobe\r\nbody\n%%Title: Two\n%%EOF\n", "Two\n", "Two"},
      {"%!PS-Adobe CR then no title empties it", "%!PS\n%%Title: One\n%!PS-Adobe\r\nbody\n%%EOF\n", false,
       "%!PS\n%%Title: One\n%!PS-Adobe\r\nbody\n%%EOF\n", "", "job_42-untitled_document"},
      {"%!PS-Adobe CR as the last line keeps the title", "%!PS\n%%Title: One\n%!PS-Adobe\r", false,
       "%!PS\n%%Title: One\n%!PS-Adobe\r", "One\n", "One"},
      {"%%EOFX is an end marker", "%!PS\n%%EOFX\nbehind\n", false, "%!PS\n%%EOFX\n", "", "job_42-untitled_document"},
      {"zero bytes copied, title ends at the first", "%!PS\nbin\0ary\n%%Title: Re\0port\n\0%%EOF\n%%EOF\n"s, false,
       "%!PS\nbin\0ary\n%%Title: Re\0port\n\0%%EOF\n%%EOF\n"s, "Re", "Re"},
      {"long lines copied in pieces, each tested as a line", "%!PS\n" + long_run + "a\n" + long_run + "%%EOF\nbehind\n",
       false, "%!PS\n" + long_run + "a\n" + long_run + "%%EOF\n", "", "job_42-untitled_document"},
      {"long line before the start", long_run + "%!PS\nbody\n", false, "%!PS\nbody\n", "", "job_42-untitled_document"},
      {"no start line leaves the last line", "one\ntwo\nlast", false, "last", "", "job_42-untitled_document"},
      {"((stdin)) without a line end is no title", "%!PS\n%%Title: ((stdin))", false, "%!PS\n%%Title: ((stdin))", "",
       "job_42-untitled_document"},
      {"((stdin)) with a line end is a title", "%!PS\n%%Title: ((stdin))\n", false, "%!PS\n%%Title: ((stdin))\n",
       "((stdin))\n", "stdin"},
      {"CR LF, traditional read", "%!PS-Adobe-3.0\r\n%%Title: Report\r\n%%EOF\r\nbehind\r\n", false,
       "%!PS-Adobe-3.0\r\n%%Title: Report\r\n%%EOF\r\n", "Report\r\n", "Report"},
      {"CR LF, any line end", "%!PS-Adobe-3.0\r\n%%Title: Report\r\n%%EOF\r\nbehind\r\n", true,
       "%!PS-Adobe-3.0\r\n%%Title: Report\r\n%%EOF\r", "Report\r", "Report"},
      {"CR only, traditional read is one line", "%!PS\r%%Title: T\r%%EOF\rbehind\r", false,
       "%!PS\r%%Title: T\r%%EOF\rbehind\r", "", "job_42-untitled_document"},
      {"CR only, any line end", "%!PS\r%%Title: T\r%%EOF\rbehind\r", true, "%!PS\r%%Title: T\r%%EOF\r", "T\r", "T"},
      {"form feed ends a line", "%!PS\f%%Title: F\f%%EOF\fbehind", true, "%!PS\f%%Title: F\f%%EOF\f", "F\f", "F"},
      {"%!PS-Adobe CR as a start line", "%!PS-Adobe\r%%Title: T\r%%EOF\r", true, "%!PS-Adobe\r%%Title: T\r%%EOF\r", "T\r",
       "T"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This also drops the Log and LogType values from SetUp(), so they are set again before the
    // log is reopened.
    reset_options();
    set_option(OPTSRC_CONFIG, "Log", dir_.path().c_str());
    set_option(OPTSRC_CONFIG, "LogType", "7");
    set_option(OPTSRC_CONFIG, "FixNewlines", c.fix_newlines ? "1" : "0");
    // Each case needs its own log, otherwise the title message of an earlier case could satisfy
    // the check below.
    restart_log();
    document_is_pdf = false;
    ASSERT_EQ(intake(c.input), 0);
    EXPECT_EQ(spool(), c.spool);
    EXPECT_EQ(document_is_pdf, c.pdf);
    // ps_title keeps its own line end and the log adds one, so "Report\n" is looked for as
    // "Report\n\n". For an empty title the "\n" follows the colon and blank directly, which a
    // message with a title in it cannot match.
    EXPECT_TRUE(logged("trying to use PS title: " + c.ps_title + "\n")) << log_text();
    EXPECT_STREQ(title_, c.final_title);
  }
}

TEST_F(IntakeTest, LogsEachStep) {
  set_option(OPTSRC_CONFIG, "FixNewlines", "1");
  ASSERT_EQ(intake("%!PS-Adobe-3.0\n%%Title: Report\n%!PS-Adobe-3.0 EPSF-3.0\n%%EOF\n%%EOF\n"), 0);
  const std::string p = spool_path();
  // The empty entries follow messages that quote a document line: the quoted line keeps its own
  // line end and the log adds another, which leaves a blank line.
  const std::vector<std::string> expected = {
      "[DEBUG] source stream ready",
      "[DEBUG] destination stream ready: " + p,
      "[DEBUG] owner set for spoolfile: " + p,
      "[STATUS] ***Experimental Option: FixNewlines",
      "[DEBUG] found beginning of postscript code: %!PS-Adobe-3.0",
      "",
      "[DEBUG] now extracting postscript code",
      "[DEBUG] found title in ps code: Report",
      "",
      "[DEBUG] found embedded (e)ps code: %!PS-Adobe-3.0 EPSF-3.0",
      "",
      "[DEBUG] found end of embedded (e)ps code: %%EOF",
      "",
      "[DEBUG] found end of postscript code: %%EOF",
      "",
      "[DEBUG] all data written to spoolfile: " + p,
  };
  std::vector<std::string> messages = test::log_messages(dir_ / "vellumix-Intake_log");
  // Messages after the last expected one are not compared. Taking the smaller size keeps resize()
  // from padding a short log with empty strings, so missing messages show up as a difference in
  // length.
  messages.resize(std::min(messages.size(), expected.size()));
  EXPECT_EQ(messages, expected);

  // The first run logged "now extracting postscript code", so the EXPECT_FALSE below needs a fresh
  // log.
  restart_log();
  set_option(OPTSRC_CONFIG, "FixNewlines", "0");
  ASSERT_EQ(intake("%PDF-1.7\n"), 0);
  EXPECT_TRUE(logged("[DEBUG] using traditional fgets\n"));
  EXPECT_TRUE(logged("[DEBUG] found beginning of PDF code %PDF-1.7\n\n"));
  EXPECT_FALSE(logged("now extracting postscript code"));
}

// Sizes well past the reader's and the writer's blocks, lines of every
// length up to past 4095, so that lines straddle every block boundary.
TEST_F(IntakeTest, LargeDocumentsCopiedExactly) {
  // The fixed seed gives the same document on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string body;
  while (body.size() < 3 * 1024 * 1024) {
    const std::size_t len = random() % 5000;
    // Only letters from A to Z, so no line begins with "%" and nothing in the body can end the
    // copy early: the whole body is expected back.
    for (std::size_t i = 0; i < len; ++i) body.push_back(static_cast<char>('A' + random() % 26));
    // About a third of the lines end in CR, which is a line end with FixNewlines and an ordinary
    // byte without it. The copied bytes must be the same either way.
    body.push_back(random() % 3 == 0 ? '\r' : '\n');
    if (random() % 5 == 0) body.push_back('\0');
  }
  for (const bool fix : {false, true}) {
    SCOPED_TRACE(fix ? "any line end" : "traditional");
    set_option(OPTSRC_CONFIG, "FixNewlines", fix ? "1" : "0");
    document_is_pdf = false;
    ASSERT_EQ(intake("%!PS-Adobe-3.0\n" + body), 0);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not two texts of three
    // megabytes.
    EXPECT_TRUE(spool() == "%!PS-Adobe-3.0\n" + body) << "spool differs, size " << spool().size();
  }
  document_is_pdf = false;
  ASSERT_EQ(intake("%PDF-1.5\n" + body), 0);
  EXPECT_TRUE(document_is_pdf);
  EXPECT_TRUE(spool() == "%PDF-1.5\n" + body) << "spool differs, size " << spool().size();
}

// The streams a job really reads: its document file (also when standard
// input stands inside it), and a pipe, each through the job's own stream.
// Runs of plain lines, lines beginning with "%" and 4095-byte pieces lie
// across block boundaries; a PDF's rest moves inside the kernel from where
// the reader's block ended.
TEST_F(IntakeTest, DocumentFilesAndPipesCopiedExactly) {
  // The characters below run from blank to "y" and include "%" and "!". Another seed or length
  // range could by chance start a line or a 4095-byte piece with "%!", which would open a level
  // and move the expected end.
  std::mt19937 random(11);
  std::string body;
  while (body.size() < 3 * 1024 * 1024) {
    const std::size_t len = random() % 6000;
    // These lines begin with "%" but are no mark, so the scan has to look at them and carry on.
    if (random() % 4 == 0) body += "%%Comment";
    for (std::size_t i = 0; i < len; ++i) body.push_back(static_cast<char>(' ' + random() % 90));
    body.push_back('\n');
  }
  // Ends the PostScript case, so its "after the end" is not copied; in the PDF case this line is
  // plain data and the tail is expected too.
  body += "%%EOF\n";
  const std::string junk = "\x1b%-12345X@PJL JOB\n";
  struct Case {
    const char* name;
    std::string document;
    std::string spool;
  };
  const Case cases[] = {
      {"PostScript", junk + "%!PS-Adobe-3.0\n%%Title: Big\n" + body + "after the end\n",
       "%!PS-Adobe-3.0\n%%Title: Big\n" + body},
      {"PDF", junk + "%PDF-1.7\n" + body + "after the end\n", "%PDF-1.7\n" + body + "after the end\n"},
  };
  const std::string path = dir_ / "document";
  for (const auto& c : cases) {
    test::write_file(path, "skipped" + c.document);
    for (const char* how : {"file", "file read from an offset", "pipe"}) {
      SCOPED_TRACE(std::string(c.name) + " from a " + how);
      document_is_pdf = false;
      UniqueFd fd;
      std::thread writer;
      // Both file variants begin with "f"; only "pipe" takes the other branch.
      if (how[0] == 'f') {
        fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::lseek(fd.get(), 7, SEEK_SET), 7);
        if (std::string(how) == "file") {
          test::write_file(path, c.document);
          ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
        }
      } else {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        fd.reset(ends[0]);
        // The document is larger than a pipe holds, so writing it on this thread would block
        // before the intake starts to read. The thread's function owns the write end, and the
        // reader sees the end of input only once that is closed. Capturing c by reference is fine
        // because the thread is joined within this pass.
        writer = std::thread([out = UniqueFd(ends[1]), &c] { write_all(out.get(), c.document.data(), c.document.size()); });
      }
      const int status = intake(open_cancellable_stream(std::move(fd)));
      // Joined before the status is asserted: a failing ASSERT returns at once, and destroying a
      // thread that is still joinable ends the whole process.
      if (writer.joinable()) writer.join();
      ASSERT_EQ(status, 0);
      // The second letter tells the cases apart: "PDF" has "D", "PostScript" has "o".
      EXPECT_EQ(document_is_pdf, c.name[1] == 'D');
      EXPECT_TRUE(spool() == c.spool) << "spool differs, size " << spool().size() << " of " << c.spool.size();
    }
  }
}

// A read error counts as the end of input, so the intake still returns 0. What happens to an
// unfinished line depends on where it occurs: the PostScript body leaves it out, while a PDF keeps
// the bytes that arrived.
TEST_F(IntakeTest, ReadErrorEndsInputKeepingWhatWasRead) {
  struct Case {
    const char* name;
    std::string before_error;
    std::string spool;
  };
  const Case cases[] = {
      // The unfinished line's bytes are the last line read.
      {"in the search", "junk\npartial", "partial"},
      {"in the PostScript body", "%!PS\n%%Title: T\nunfinished", "%!PS\n%%Title: T\n"},
      {"in the PDF body", "%PDF-1.4\nsome bytes", "%PDF-1.4\nsome bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    document_is_pdf = false;
    EXPECT_EQ(intake(test::failing_stream(c.before_error)), 0);
    EXPECT_EQ(spool(), c.spool);
  }
}

TEST_F(IntakeTest, NoInputStream) {
  EXPECT_EQ(intake(UniqueFile()), 1);
  EXPECT_STREQ(title_, "");
  EXPECT_FALSE(test::exists(spool_path()));
  EXPECT_TRUE(logged("[ERROR] failed to open source stream\n"));
}

// Nothing to convert: the intake fails and leaves no spool file. Lines
// before the start are dropped, so a blank line in front of a document
// leaves it as it was.
TEST_F(IntakeTest, EmptyDocumentsFail) {
  // The last document contains a zero byte, so its length is given; without it the string would
  // stop after the first byte.
  const std::string documents[] = {"", "\n\n", " \t\r\n\f\v", std::string("\x04\0\n", 3)};
  for (const std::string& document : documents) {
    SCOPED_TRACE(testing::PrintToString(document));
    restart_log();
    EXPECT_EQ(intake(document), 1);
    EXPECT_FALSE(test::exists(spool_path()));
    EXPECT_TRUE(logged("[ERROR] the document is empty\n"));
  }
  restart_log();
  ASSERT_EQ(intake("\n\n%!PS\n"), 0);
  EXPECT_EQ(spool(), "%!PS\n");
  // No start line comes, so the last line read, "x\n", is what gets spooled, and that is enough
  // for the document not to count as empty.
  EXPECT_EQ(intake("\nx\n"), 0);
  EXPECT_EQ(spool(), "x\n");
}

TEST_F(IntakeTest, SpoolFileModeAndExistingFile) {
  // The old content is longer than the new, so bytes left over from it would show in the
  // comparison.
  test::write_file(spool_path(), "old content that is longer");
  ASSERT_EQ(intake("%!PS\n"), 0);
  EXPECT_EQ(spool(), "%!PS\n");
  ::unlink(spool_path().c_str());
  ASSERT_EQ(intake("%!PS\n"), 0);
  struct stat st{};
  ASSERT_EQ(::stat(spool_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Whatever an earlier job left at the spool file's name, a link or a file
// that another process still holds open, is replaced by a new file: the
// old one keeps its content and mode, and the new one is the job's own.
TEST_F(IntakeTest, SpoolFileIsAlwaysNew) {
  const std::string target = dir_ / "target";
  struct Case {
    const char* what;
    bool link;
  };
  for (const Case& c : {Case{"link to another file", true}, Case{"stale spool file, still open", false}}) {
    SCOPED_TRACE(c.what);
    ::unlink(spool_path().c_str());
    // Written anew in each pass because the second pass renames it away. Its 8 bytes are the size
    // checked below, and the mode is set explicitly because the fixture's umask would remove the
    // group and other bits.
    test::write_file(target, "precious");
    ::chmod(target.c_str(), 0644);
    if (c.link) {
      ASSERT_EQ(::symlink(target.c_str(), spool_path().c_str()), 0);
    } else {
      ASSERT_EQ(::rename(target.c_str(), spool_path().c_str()), 0);
    }
    // Opened before the intake runs, so the old file can still be examined once its name is gone.
    // Holding it open also keeps its inode number from being reused, without which comparing the
    // two numbers would prove nothing.
    const UniqueFd held(::open((c.link ? target : spool_path()).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(held);
    EXPECT_EQ(intake("%!PS\nnew\n"), 0);
    EXPECT_EQ(spool(), "%!PS\nnew\n");
    struct stat old_file{}, new_file{};
    ASSERT_EQ(::fstat(held.get(), &old_file), 0);
    // lstat() does not follow links, so a link still standing at the spool path fails the S_ISREG
    // check instead of passing as its target.
    ASSERT_EQ(::lstat(spool_path().c_str(), &new_file), 0);
    EXPECT_NE(old_file.st_ino, new_file.st_ino);
    EXPECT_TRUE(S_ISREG(new_file.st_mode));
    EXPECT_EQ(new_file.st_mode & 07777, 0600u);
    EXPECT_EQ(old_file.st_mode & 07777, 0644u);
    EXPECT_EQ(old_file.st_size, 8);
    if (c.link) {
      EXPECT_EQ(read_file(target), "precious");
    }
  }
}

TEST_F(IntakeTest, SpoolFileGivenToOwner) {
  if (!test::running_as_root()) GTEST_SKIP() << "changing a file's owner to another user needs root";
  struct stat before{};
  ASSERT_EQ(::stat(dir_.path().c_str(), &before), 0);
  // The user id needs no account behind it, since a file's owner is stored as a number.
  ASSERT_EQ(intake(test::memory_stream("%!PS\n"), "(stdin)", 12345), 0);
  struct stat st{};
  ASSERT_EQ(::stat(spool_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_gid, ::getegid()) << "the group stays";
  EXPECT_TRUE(logged("[DEBUG] owner set for spoolfile: " + spool_path() + "\n"));
}

TEST_F(IntakeTest, OwnerChangeRefused) {
  if (test::running_as_root()) GTEST_SKIP() << "root may give a file to anyone, so the change cannot be refused";
  // An unprivileged process cannot give a file to another user. The owner is set after the spool
  // file is created and before any document byte is written, which is why the file exists but is
  // empty.
  EXPECT_EQ(intake(test::memory_stream("%!PS\n"), "(stdin)", ::geteuid() + 1), 1);
  EXPECT_TRUE(logged("[ERROR] failed to set owner for spoolfile: " + spool_path() + "\n"));
  EXPECT_TRUE(test::exists(spool_path())) << "the empty spool file stays";
  EXPECT_EQ(spool(), "");
}

}  // namespace
}  // namespace vellumix
