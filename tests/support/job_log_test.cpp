#include "support/job_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "config/option_table.h"

namespace vellumix {
namespace {

using test::log_messages;
using test::read_file;

class JobLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_options();
    set_option(OPTSRC_CONFIG, "Log", dir_.path().c_str());
    ::setenv("PRINTER", "Office", 1);
  }
  void TearDown() override {
    close_job_log();
    reset_options();
    ::unsetenv("PRINTER");
  }
  std::string log_path() const { return dir_ / "vellumix-Office_log"; }
  void open_with_mask(const char* mask) {
    set_option(OPTSRC_CONFIG, "LogType", mask);
    open_job_log();
    ASSERT_TRUE(job_log_is_open());
  }
  test::TempDir dir_;
};

TEST_F(JobLogTest, LineFormatAndTimeStamp) {
  open_with_mask("7");
  write_log(LOG_STATUS, "hello %s %d", "world", 42);
  const std::string text = read_file(log_path());
  const std::regex line(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 123]\d \d\d:\d\d:\d\d \d{4}  \[STATUS\] hello world 42\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(JobLogTest, NothingBeforeOpenAndAfterClose) {
  write_log(LOG_ERROR, "dropped");
  open_with_mask("7");
  errno = 0;  // no errno line; what set errno before is not this test's concern
  write_log(LOG_ERROR, "kept");
  close_job_log();
  write_log(LOG_ERROR, "dropped too");
  EXPECT_EQ(log_messages(log_path()), std::vector<std::string>{"[ERROR] kept"});
}

TEST_F(JobLogTest, LevelMaskAndErrnoLine) {
  struct Case {
    const char* mask;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"0", {}},
      {"1", {"[ERROR] e"}},
      {"2", {"[STATUS] s"}},
      {"5", {"[ERROR] e", "[DEBUG] ERRNO: 2 (No such file or directory)", "[DEBUG] d"}},
      {"7", {"[ERROR] e", "[DEBUG] ERRNO: 2 (No such file or directory)", "[STATUS] s", "[DEBUG] d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("LogType ") + c.mask);
    ::unlink(log_path().c_str());
    open_with_mask(c.mask);
    errno = ENOENT;
    write_log(LOG_ERROR, "e");
    write_log(LOG_STATUS, "s");
    write_log(LOG_DEBUG, "d");
    EXPECT_EQ(errno, ENOENT) << "the writer leaves errno alone";
    close_job_log();
    EXPECT_EQ(log_messages(log_path()), c.expected);
  }
}

TEST_F(JobLogTest, NoErrnoLineWhenErrnoIsZero) {
  open_with_mask("7");
  errno = 0;
  write_log(LOG_ERROR, "e");
  EXPECT_EQ(log_messages(log_path()), std::vector<std::string>{"[ERROR] e"});
}

TEST_F(JobLogTest, LongMessageIsCutTo4095Bytes) {
  open_with_mask("2");
  const std::string big(6000, 'x');
  write_log(LOG_STATUS, "%s", big.c_str());
  const auto lines = log_messages(log_path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[STATUS] " + big.substr(0, 4095));
}

TEST_F(JobLogTest, AppendsWithOwnerOnlyModeAndEmptyPrinterPart) {
  ::umask(077);
  ::unsetenv("PRINTER");
  open_with_mask("2");
  write_log(LOG_STATUS, "one");
  close_job_log();
  open_job_log();
  write_log(LOG_STATUS, "two");
  const std::string path = dir_ / "vellumix-_log";
  EXPECT_EQ(log_messages(path), (std::vector<std::string>{"[STATUS] one", "[STATUS] two"}));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ::umask(022);
}

TEST_F(JobLogTest, UnopenableFileMeansNoLog) {
  set_option(OPTSRC_CONFIG, "Log", (dir_ / "missing").c_str());
  open_job_log();
  EXPECT_FALSE(job_log_is_open());
  set_option(OPTSRC_CONFIG, "Log", "");
  open_job_log();
  EXPECT_FALSE(job_log_is_open());
}

TEST_F(JobLogTest, DumpGoldenLines) {
  set_option(OPTSRC_CONFIG, "GSTmp", "/tmp");
  set_option(OPTSRC_CONFIG, "UserUMask", "22");
  open_with_mask("4");
  dump_configuration();
  const std::string root = kRoot;
  const std::vector<std::string> expected = {
      "[DEBUG] *** Final Configuration ***",
      "[DEBUG] AnonDirName        = \"" + root + "/var/spool/vellumix/ANONYMOUS\"",
      "[DEBUG] AnonUser           = \"nobody\"",
      "[DEBUG] GhostScript        = \"" + root + "/usr/bin/gs\"",
      "[DEBUG] GSCall             = \"%s -q -dCompatibilityLevel=%s -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite "
      "-sOutputFile=\"%s\" -dAutoRotatePages=/PageByPage -dAutoFilterColorImages=false "
      "-dColorImageFilter=/FlateEncode -dPDFSETTINGS=/prepress -f %s\"",
      "[DEBUG] Grp                = \"lp\"",
      "[DEBUG] GSTmp              = \"TMPDIR=/tmp\"",
      "[DEBUG] Log                = \"" + dir_.path() + "\"",
      "[DEBUG] PDFVer             = \"1.4\"",
      "[DEBUG] PostProcessing     = \"\"",
      "[DEBUG] Out                = \"" + root + "/var/spool/vellumix/${USER}\"",
      "[DEBUG] Spool              = \"" + root + "/var/spool/vellumix/SPOOL\"",
      "[DEBUG] UserPrefix         = \"\"",
      "[DEBUG] RemovePrefix       = \"\"",
      "[DEBUG] OutExtension       = \"pdf\"",
      "[DEBUG] Cut                = 3",
      "[DEBUG] Truncate           = 64",
      "[DEBUG] DirPrefix          = 0",
      "[DEBUG] Label              = 0",
      "[DEBUG] LogType            = 4",
      "[DEBUG] LowerCase          = 1",
      "[DEBUG] TitlePref          = 0",
      "[DEBUG] DecodeHexStrings   = 0",
      "[DEBUG] FixNewlines        = 0",
      "[DEBUG] AllowUnsafeOptions = 0",
      "[DEBUG] AnonUMask          = 0022",
      "[DEBUG] UserUMask          = 0022",
      "[DEBUG] MaxJobBytes        = 4294967296",
      "[DEBUG] *** End of Configuration ***",
  };
  EXPECT_EQ(log_messages(log_path()), expected);
}

}  // namespace
}  // namespace vellumix
