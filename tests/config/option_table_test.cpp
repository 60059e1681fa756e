#include "config/option_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/captured_log.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "common/test_helpers.h"
#include "config/root_dir.h"
#include "delivery/gscall_template.h"

namespace vellumix {
namespace {

class OptionTableTest : public ::testing::Test {
 protected:
  // A reset works the defaults out again from the current root, which the first test relies on.
  // Doing it before and after keeps tests independent, even after one that stopped at a failed
  // ASSERT.
  void SetUp() override { reset_options(); }
  void TearDown() override { reset_options(); }
};

// Every built-in path lies below the root the run uses, and a run given
// another root (the test build takes one from VELLUMIX_TEST_ROOT) finds
// each of them there, every other default unchanged.
TEST_F(OptionTableTest, DefaultsUseTheBuildRoot) {
  const std::string root = root_dir();
  const auto here = g_options;
  const std::string other = test::test_root() + "/another-root";
  ::setenv("VELLUMIX_TEST_ROOT", other.c_str(), 1);
  // The other root takes effect only at this reset, so the reset must follow the setenv. The
  // variable goes back before the comparisons, so a failing ASSERT cannot leave later tests under
  // the wrong root.
  reset_options();
  const auto there = g_options;
  ::setenv("VELLUMIX_TEST_ROOT", root.c_str(), 1);
  int paths = 0;
  for (int i = 0; i < kOptionCount; ++i) {
    SCOPED_TRACE(here[i].key);
    if (here[i].rule != StoreRule::Text && here[i].rule != StoreRule::EnvAssignment) {
      EXPECT_EQ(here[i].value.number, there[i].value.number);
      continue;
    }
    // An EnvAssignment value holds the whole assignment, such as TMPDIR=/r/tmp. Skipping those 7
    // characters lets the leading-slash check see the path.
    const std::size_t skip = here[i].rule == StoreRule::EnvAssignment ? std::strlen("TMPDIR=") : 0;
    const std::string value = here[i].value.text + skip;
    const std::string moved = there[i].value.text + skip;
    if (value.empty() || value[0] != '/') {
      EXPECT_EQ(moved, value);
      continue;
    }
    ++paths;
    // A backward search from position 0 can match only at the start, so this is a prefix test.
    // With root /r, the value /r/var/x must become the other root plus /var/x. ASSERT is needed
    // because substr throws on a value shorter than the root.
    ASSERT_EQ(value.rfind(root + "/", 0), 0u) << value;
    EXPECT_EQ(moved, other + value.substr(root.size()));
  }
  // Without this the test would also pass if no default were a path.
  EXPECT_GT(paths, 0);
}

// The default template as the child runs it: through the shell, with the
// machine's Ghostscript, on a real PostScript document, into a name that
// needs its quotes.
TEST_F(OptionTableTest, DefaultConversionCallHasNoObsoleteOperator) {
  if (::access("/usr/bin/gs", X_OK) != 0) VELLUMIX_CANNOT_RUN("no /usr/bin/gs (package ghostscript)");
  if (::access("/usr/bin/pdftotext", X_OK) != 0) VELLUMIX_CANNOT_RUN("no /usr/bin/pdftotext (package poppler-utils)");
  test::TempDir dir;
  const std::string spool = dir / "quirelet-1";
  test::write_file(spool, test::read_file(VELLUMIX_SOURCE_DIR "/data/sample.ps"));
  // The space, the quotes, the variable and the backticks would each split or change the name if
  // the shell met them unquoted.
  const std::string output = dir / "it's \"$HOME\" `id`.pdf";
  test::ProcessSpec shell;
  shell.argv = {"/bin/sh", "-c",
                fill_gscall_template(option_text(Opt::GSCall), "/usr/bin/gs", option_text(Opt::PDFVer), output.c_str(),
                                     spool.c_str())};
  shell.env = {{"PATH", "/usr/bin:/bin"}, {"TMPDIR", dir.path()}};
  const test::ProcessResult r = test::run_process(shell);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // Ghostscript can warn and still exit with 0, so both streams must be empty too.
  EXPECT_EQ(r.out + r.err, "") << shell.argv[2];

  // A whole PDF of the document's pages, at the default level.
  const std::string pdf = test::read_file(output);
  EXPECT_EQ(pdf.substr(0, 8), "%PDF-1.4");
  // The end marker must lie in the last 1024 bytes. A shorter file is searched from 0, since the
  // unsigned subtraction would wrap.
  EXPECT_NE(pdf.find("%%EOF", pdf.size() > 1024 ? pdf.size() - 1024 : 0), std::string::npos);
  const test::ProcessResult t = test::run_plain_tool({"/usr/bin/pdftotext", output, "-"});
  EXPECT_EQ(t.exit_status, 0) << t.err;
  EXPECT_NE(t.out.find("Vellumix sample document"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("Page 3 of 3"), std::string::npos) << t.out;
}

struct IntCase {
  const char* key;
  const char* value;
  Opt option;
  std::int32_t expected;
};

TEST_F(OptionTableTest, IntegerRulesClampAndSaturate) {
  // Numbers out of range move to the nearest bound: 12 becomes 7 for LogType, 0 becomes 8 for
  // Truncate, -5 becomes -1 for Cut. Parsing stops at the first character that does not fit, so "
  // +7xyz" gives 7 and "yes" gives 0. Switches turn 2 and -1 alike into 1. Masks are read as
  // octal: 22 and 022 both give 2*8+2 = 18, while 9 is no octal digit and gives 0.
  const IntCase cases[] = {
      {"logtype", "12", Opt::LogType, 7},
      {"LogType", "-3", Opt::LogType, 0},
      {"Truncate", "0", Opt::Truncate, 8},
      {"Truncate", "500", Opt::Truncate, 500},
      {"Truncate", "99999999999999999999", Opt::Truncate, INT_MAX},
      {"Cut", "-5", Opt::Cut, -1},
      {"Cut", "0", Opt::Cut, 0},
      {"Cut", "-99999999999999999999", Opt::Cut, -1},
      {"Cut", "  +7xyz", Opt::Cut, 7},
      {"Label", "9", Opt::Label, 2},
      {"Label", "-1", Opt::Label, 0},
      {"LowerCase", "yes", Opt::LowerCase, 0},
      {"LowerCase", "2", Opt::LowerCase, 1},
      {"DirPrefix", "-1", Opt::DirPrefix, 1},
      {"TitlePref", "", Opt::TitlePref, 0},
      {"UserUMask", "022", Opt::UserUMask, 18},
      {"UserUMask", "22", Opt::UserUMask, 18},
      {"UserUMask", "9", Opt::UserUMask, 0},
      {"ANONUMASK", "777", Opt::AnonUmask, 0777},
      {"AnonUmask", "77777777777777777777", Opt::AnonUmask, INT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    reset_options();
    EXPECT_EQ(set_option(OPTSRC_CONFIG, c.key, c.value), 1);
    EXPECT_EQ(option_int(c.option), c.expected);
  }
}

TEST_F(OptionTableTest, TextRules) {
  EXPECT_EQ(set_option(OPTSRC_CONFIG, "GSTmp", "/tmp"), 1);
  EXPECT_STREQ(option_text(Opt::GSTmp), "TMPDIR=/tmp");
  EXPECT_EQ(set_option(OPTSRC_CONFIG, "gstmp", ""), 1);
  EXPECT_STREQ(option_text(Opt::GSTmp), "TMPDIR=");
  EXPECT_EQ(set_option(OPTSRC_PPD, "ANONDIRNAME", "/a"), 1);
  EXPECT_STREQ(option_text(Opt::AnonDirName), "/a");
  EXPECT_EQ(set_option(OPTSRC_PPD, "anondirname", ""), 1);
  EXPECT_STREQ(option_text(Opt::AnonDirName), "");

  const std::string longer(5000, 'v');
  EXPECT_EQ(set_option(OPTSRC_JOB, "PDFVer", longer.c_str()), 1);
  EXPECT_EQ(std::string(option_text(Opt::PDFVer)), longer.substr(0, 4095));
  // The limit of 4095 characters includes the prefix, so 4088 of the value remain. Cutting is no
  // refusal: the call still returns 1.
  EXPECT_EQ(set_option(OPTSRC_CONFIG, "GSTmp", longer.c_str()), 1);
  EXPECT_EQ(std::string(option_text(Opt::GSTmp)), ("TMPDIR=" + longer).substr(0, 4095));
}

TEST_F(OptionTableTest, UnknownAndPrefixKeysSetNothing) {
  // This key is the start of AnonDirName and the next runs past its end, so a lookup that compared
  // only the shared part would be caught.
  EXPECT_EQ(set_option(OPTSRC_CONFIG, "Anon", "x"), 0);
  EXPECT_EQ(set_option(OPTSRC_CONFIG, "AnonDirNameX", "x"), 0);
  EXPECT_EQ(set_option(OPTSRC_CONFIG, "", "x"), 0);
  EXPECT_EQ(std::string(option_text(Opt::AnonDirName)), std::string(root_dir()) + "/var/spool/vellumix/ANONYMOUS");
}

TEST_F(OptionTableTest, SourceGate) {
  struct GateCase {
    const char* key;
    int expected;
    int from_ppd = 1;
  };
  // Job options may set only these five while unsafe options are off: what
  // shapes the job's own output file, never a directory, command, account
  // or mode mask.
  const GateCase cases[] = {
      {"PDFVer", 1},      {"Cut", 1},         {"Truncate", 1},     {"Label", 1},
      {"TitlePref", 1},   {"UserUMask", 0},   {"AnonUmask", 0},    {"Out", 0},
      {"AnonDirName", 0}, {"Spool", 0},       {"Log", 0},          {"GSTmp", 0},
      {"GSCall", 0},      {"GhostScript", 0}, {"PostProcessing", 0}, {"AnonUser", 0},
      {"Grp", 0},         {"UserPrefix", 0},  {"RemovePrefix", 0}, {"DirPrefix", 0},
      {"LowerCase", 0},   {"OutExtension", 0}, {"LogType", 0},     {"DecodeHexStrings", 0},
      {"FixNewlines", 0}, {"AllowUnsafeOptions", 0},
      // The configuration file alone bounds what a job may write.
      {"MaxJobBytes", 0, 0},
      {"MaxJobSeconds", 0, 0},
      {"MaxJobCPUSeconds", 0, 0},
  };
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kOptionCount));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    reset_options();
    EXPECT_EQ(set_option(OPTSRC_JOB, c.key, "1"), c.expected);
    EXPECT_EQ(set_option(OPTSRC_CONFIG, c.key, "1"), 1);
    reset_options();
    EXPECT_EQ(set_option(OPTSRC_PPD, c.key, "1"), c.from_ppd);
  }
}

// A count of bytes with an optional binary unit; what is no count leaves
// the value as it was. Unsafe options do not open it to the PPD or a job.
TEST_F(OptionTableTest, JobByteLimit) {
  struct Case {
    const char* text;
    std::uint64_t bytes;
  };
  // A row expecting 77 is one whose text is rejected, because 77 is stored before each case. Units
  // are powers of 1024 in either letter case, so 64K is 65536. The last row is 2^34 times 2^40,
  // more than 64 bits hold.
  const Case cases[] = {
      {"0", 0},          {"1000", 1000},         {"64K", 64u << 10},     {" 512m ", 512u << 20},
      {"4G", 4ull << 30}, {"2t", 2ull << 40},    {"", 77},               {"-1", 77},
      {"12x", 77},       {"99999999999999999999", 77}, {"17179869184T", 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset_options();
    ASSERT_EQ(set_option(OPTSRC_CONFIG, "MaxJobBytes", "77"), 1);
    set_option(OPTSRC_CONFIG, "maxjobbytes", c.text);
    EXPECT_EQ(option_bytes(Opt::MaxJobBytes), c.bytes);
  }
  reset_options();
  ASSERT_EQ(set_option(OPTSRC_CONFIG, "AllowUnsafeOptions", "1"), 1);
  EXPECT_EQ(set_option(OPTSRC_JOB, "MaxJobBytes", "0"), 0);
  EXPECT_EQ(set_option(OPTSRC_PPD, "MaxJobBytes", "0"), 0);
  EXPECT_EQ(option_bytes(Opt::MaxJobBytes), std::uint64_t{4} << 30);
}

// A count of seconds; what is no such count (a unit, a sign, too many
// digits) leaves the limit as it was instead of lifting it, and neither the
// PPD nor a job reaches it.
TEST_F(OptionTableTest, JobTimeLimits) {
  struct Case {
    const char* text;
    std::int32_t seconds;
  };
  const Case cases[] = {
      {"0", 0},    {"2", 2},     {" 3600 ", 3600}, {"2147483647", 2147483647}, {"2147483648", 77},
      {"", 77},    {"-1", 77},   {"30m", 77},      {"1.5", 77},
  };
  for (const Opt limit : {Opt::MaxJobSeconds, Opt::MaxJobCPUSeconds}) {
    const char* key = option_info(limit).key;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(key) + " " + c.text);
      reset_options();
      EXPECT_EQ(option_int(limit), 1800);
      ASSERT_EQ(set_option(OPTSRC_CONFIG, key, "77"), 1);
      set_option(OPTSRC_CONFIG, key, c.text);
      EXPECT_EQ(option_int(limit), c.seconds);
    }
    reset_options();
    ASSERT_EQ(set_option(OPTSRC_CONFIG, "AllowUnsafeOptions", "1"), 1);
    EXPECT_EQ(set_option(OPTSRC_JOB, key, "0"), 0);
    EXPECT_EQ(set_option(OPTSRC_PPD, key, "0"), 0);
    EXPECT_EQ(option_int(limit), 1800);
  }
}

// A job that asks for wider modes for its account's files is told no and
// keeps the configured mask.
TEST_F(OptionTableTest, JobCannotChooseAModeMask) {
  ASSERT_EQ(set_option(OPTSRC_CONFIG, "UserUMask", "027"), 1);
  test::CapturedLog log;
  EXPECT_EQ(set_option(OPTSRC_JOB, "UserUMask", "0"), 0);
  EXPECT_EQ(set_option(OPTSRC_JOB, "anonumask", "0"), 0);
  EXPECT_EQ(option_int(Opt::UserUMask), 027);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"[ERROR] Unsafe option not allowed: UserUMask",
                                                      "[ERROR] Unsafe option not allowed: anonumask"}));
}

TEST_F(OptionTableTest, UnsafeOptionsLiftTheGateUntilSwitchedOff) {
  ASSERT_EQ(set_option(OPTSRC_CONFIG, "AllowUnsafeOptions", "1"), 1);
  EXPECT_EQ(set_option(OPTSRC_JOB, "Spool", "/s"), 1);
  EXPECT_STREQ(option_text(Opt::Spool), "/s");
  // While the gate is open a job may also close it. From then on its writes to Spool are refused
  // and the earlier /s stays.
  EXPECT_EQ(set_option(OPTSRC_JOB, "allowunsafeoptions", "0"), 1);
  EXPECT_EQ(set_option(OPTSRC_JOB, "Spool", "/t"), 0);
  EXPECT_STREQ(option_text(Opt::Spool), "/s");
  // A job option cannot switch it on.
  EXPECT_EQ(set_option(OPTSRC_JOB, "AllowUnsafeOptions", "1"), 0);
  EXPECT_EQ(option_int(Opt::AllowUnsafeOptions), 0);
}

}  // namespace
}  // namespace vellumix
