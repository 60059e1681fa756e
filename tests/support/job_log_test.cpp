/*
 * Tests the job log by writing to a real file and reading it back. Each test sets the Log and
 * LogType options in the global option table, opens the log, writes messages and compares the
 * lines found in the file. The log takes its folder from Log and part of its file name from the
 * PRINTER variable, so these must be set before it is opened. The option table, the environment,
 * errno and the open log are shared by the whole process, and the tests set or reset what they
 * depend on.
 */
#include "support/job_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "config/configured_log.h"
#include "config/option_table.h"

namespace vellumix {
namespace {

using test::log_messages;
using test::read_file;

class JobLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts from the defaults, since the table outlives each test and may hold values from the
    // one before.
    reset_options();
    set_option(OPTSRC_CONFIG, "Log", dir_.path().c_str());
    ::setenv("PRINTER", "Office", 1);
  }
  void TearDown() override {
    // The log is closed while its folder still exists; dir_ is removed only when the fixture is
    // destroyed, after TearDown.
    close_job_log();
    reset_options();
    ::unsetenv("PRINTER");
  }
  std::string log_path() const { return dir_ / "vellumix-Office_log"; }
  // Sets the mask before opening, so the log starts with it. The bits add up: 1 for errors, 2 for
  // status lines and 4 for debug lines.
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
  // A day below 10 is padded with a space, hence [ 123], and two spaces separate the year from the
  // level. regex_match must cover the whole text, so a second line in the file would fail as well.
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
  // The errno line counts as a debug line: mask 1 shows the error without it, while mask 5, which
  // is 1 + 4, shows both. It follows its error directly and does not appear after status or debug
  // messages, although errno is still set then.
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
    // Set after opening, because opening the file may itself change errno.
    errno = ENOENT;
    write_log(LOG_ERROR, "e");
    write_log(LOG_STATUS, "s");
    write_log(LOG_DEBUG, "d");
    EXPECT_EQ(errno, ENOENT) << "the writer leaves errno alone";
    // The next round deletes the file and opens a new one, so the log must not stay open on the
    // old one.
    close_job_log();
    EXPECT_EQ(log_messages(log_path()), c.expected);
  }
}

TEST_F(JobLogTest, NoErrnoLineWhenErrnoIsZero) {
  open_with_mask("7");
  // Cleared after the open, which could have left an error number behind.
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
  // The limit applies to the message alone: the level in front does not count, and 6000 characters
  // leave the first 4095.
  EXPECT_EQ(lines[0], "[STATUS] " + big.substr(0, 4095));
}

TEST_F(JobLogTest, AppendsWithOwnerOnlyModeAndEmptyPrinterPart) {
  ::umask(077);
  ::unsetenv("PRINTER");
  open_with_mask("2");
  write_log(LOG_STATUS, "one");
  // Closing and opening again must keep the first line, as when a later job writes to the same
  // printer's log.
  close_job_log();
  open_job_log();
  write_log(LOG_STATUS, "two");
  // Without PRINTER the name keeps its fixed parts and nothing stands between them.
  const std::string path = dir_ / "vellumix-_log";
  EXPECT_EQ(log_messages(path), (std::vector<std::string>{"[STATUS] one", "[STATUS] two"}));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask 07777 drops the file type from st_mode and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ::umask(022);
}

TEST_F(JobLogTest, UnopenableFileMeansNoLog) {
  // The folder "missing" is never created, so no file can be opened in it. Opening reports nothing
  // itself; job_log_is_open tells the outcome.
  set_option(OPTSRC_CONFIG, "Log", (dir_ / "missing").c_str());
  open_job_log();
  EXPECT_FALSE(job_log_is_open());
  set_option(OPTSRC_CONFIG, "Log", "");
  open_job_log();
  EXPECT_FALSE(job_log_is_open());
}

// The dump's form: a header, one line per option of the table in the
// table's order, each key padded to its column and each value as the table
// holds it now (text quoted, masks in octal, numbers and byte counts in
// decimal), a footer. Values set before the dump show in it.
TEST_F(JobLogTest, DumpShowsEveryOptionAsTheTableHoldsIt) {
  set_option(OPTSRC_CONFIG, "GSTmp", "/tmp");
  // The text is read as octal: "22" is stored as 18 and printed by %04o as 0022.
  set_option(OPTSRC_CONFIG, "UserUMask", "22");
  set_option(OPTSRC_CONFIG, "Cut", "7");
  // The dump is written at debug level, so mask 4 lets it through and keeps other levels out.
  open_with_mask("4");
  dump_configuration();
  std::vector<std::string> expected = {"[DEBUG] *** Final Configuration ***"};
  for (int i = 0; i < kOptionCount; ++i) {
    const ConfigOption& o = g_options[i];
    // The dump has always spelled this key with a capital M.
    std::string key = static_cast<Opt>(i) == Opt::AnonUmask ? "AnonUMask" : o.key;
    // Pads to 19 characters but never cuts a longer key. "Cut" gets 16 spaces before the equals
    // sign.
    key.resize(std::max<std::size_t>(key.size(), 19), ' ');
    std::string value;
    switch (o.rule) {
      case StoreRule::Text:
      case StoreRule::EnvAssignment: value = "\"" + std::string(o.value.text) + "\""; break;
      case StoreRule::OctalMask: {
        char octal[16];
        std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(o.value.number));
        value = octal;
        break;
      }
      // A byte count is kept as its digits.
      case StoreRule::ByteCount: value = o.value.text; break;
      default: value = std::to_string(o.value.number); break;
    }
    expected.push_back("[DEBUG] " + key + "= " + value);
  }
  expected.push_back("[DEBUG] *** End of Configuration ***");
  const std::vector<std::string> dumped = log_messages(log_path());
  EXPECT_EQ(dumped, expected);
  // The values set above are the ones dumped, not the defaults.
  for (const char* line : {"[DEBUG] GSTmp              = \"TMPDIR=/tmp\"", "[DEBUG] UserUMask          = 0022",
                           "[DEBUG] Cut                = 7", "[DEBUG] LogType            = 4"}) {
    // The expected list is built from the same table as the dump, so a wrongly stored value would
    // pass there. These fixed lines catch it, such as GSTmp being kept as the assignment
    // TMPDIR=/tmp.
    EXPECT_EQ(std::count(dumped.begin(), dumped.end(), line), 1) << line;
  }
}

}  // namespace
}  // namespace vellumix
