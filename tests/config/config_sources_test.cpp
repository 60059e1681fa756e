/*
 * Checks how a job's options are put together from the configuration file, the PPD's declared
 * defaults and the scheduler's job options. The early tests take one source or the path builder
 * alone, mostly as tables of cases; the last two run load_configuration to see which source wins
 * and what remains when sources fail. Options, DEVICE_URI and PPD belong to the whole process, so
 * the fixture resets them around each test, and loops that expect a default or a fresh value reset
 * the options for each case as well.
 */
#include "config/config_sources.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "common/captured_log.h"
#include "common/test_helpers.h"
#include "config/config_file_path.h"
#include "config/option_table.h"
#include "config/root_dir.h"

namespace vellumix {
namespace {

using test::write_file;

// The job's argument vector as the scheduler passes it: the device URI as
// the program name, then job id, user, title, copies and options.
class JobArgs {
 public:
  JobArgs(std::string uri, std::string options)
      : strings_{std::move(uri), "42", "alice", "Report", "1", std::move(options)} {
    // Pointers are taken only once strings_ is complete, because a vector that grows moves its
    // strings. They stay valid while this object lives, so it must outlast the call that reads
    // argv().
    for (auto& s : strings_) argv_.push_back(s.data());
    argv_.push_back(nullptr);
  }
  char** argv() { return argv_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> argv_;
};

// Gives each test default options, no DEVICE_URI or PPD, and a configuration directory whose files
// are put back afterwards. Tests write configuration files through write_config, or add the path
// to written_ themselves, so that TearDown finds them.
class ConfigSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_options();
    ::unsetenv("DEVICE_URI");
    ::unsetenv("PPD");
    config_dir_ = test::test_config_dir();
    default_file_ = config_dir_ + "/vellumix.conf";
    if (test::exists(default_file_)) saved_default_ = test::read_file(default_file_);
  }
  void TearDown() override {
    // Removal comes before the restore: the default file may itself be in written_, and the other
    // order would delete the content just put back. remove_tree also takes the directory that one
    // test puts in a file's place.
    for (const auto& path : written_) test::remove_tree(path);
    if (saved_default_) write_file(default_file_, *saved_default_);
    ::unsetenv("DEVICE_URI");
    ::unsetenv("PPD");
    reset_options();
  }

  // A printer name of this test run, so nothing else's file is touched.
  std::string printer(const std::string& tag) const { return "cfgtest-" + tag + "-" + std::to_string(::getpid()); }
  std::string printer_file(const std::string& name) const { return config_dir_ + "/vellumix-" + name + ".conf"; }
  void write_config(const std::string& path, const std::string& content) {
    write_file(path, content);
    written_.push_back(path);
  }
  // Puts a fixed PPD header before body, so a test spells out only the options it is about. Each
  // call within a test writes to the same path and replaces the previous PPD.
  std::string write_ppd(const std::string& body) {
    const std::string path = dir_ / "printer.ppd";
    write_file(path,
               "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
               "*LanguageEncoding: ISOLatin1\n*PCFileName: \"TEST.PPD\"\n*Manufacturer: \"Test\"\n"
               "*Product: \"(Test)\"\n*ModelName: \"Test\"\n*ShortNickName: \"Test\"\n*NickName: \"Test\"\n"
               "*PSVersion: \"(3010.000) 0\"\n" +
                   body);
    return path;
  }

  test::TempDir dir_;
  std::string config_dir_;
  std::string default_file_;
  // Empty when there was no default file before the test; TearDown then leaves none behind.
  std::optional<std::string> saved_default_;
  std::vector<std::string> written_;
};

// Both files set Out to different values, so the value read back tells which file was chosen. A
// printer's file is used only for a URI with the lower-case vellumix scheme and a name after the
// slash; an empty name, another scheme or a bare program name leads to the default file.
TEST_F(ConfigSourcesTest, DeviceUriSelectsTheFile) {
  const std::string office = printer("office");
  write_config(printer_file(office), "Out /from/printer/file\n");
  write_config(default_file_, "Out /from/default/file\n");
  struct Case {
    const char* env_uri;  // DEVICE_URI, or null when unset
    std::string program_name;
    std::string expected_out;
  };
  const std::string by_printer = "/from/printer/file";
  const std::string by_default = "/from/default/file";
  const std::string office_uri = "vellumix:/" + office;
  const std::string upper_uri = "VELLUMIX:/" + office;
  const Case cases[] = {
      {office_uri.c_str(), office_uri, by_printer},
      {office_uri.c_str(), "vellumix:/elsewhere", by_printer},  // the environment's URI wins
      {nullptr, office_uri, by_printer},                         // without it the program name serves
      {"vellumix:/", "vellumix:/", by_default},
      {"ipp://printhost/printers/office", "ipp://printhost/printers/office", by_default},
      {upper_uri.c_str(), upper_uri, by_default},
      {nullptr, "vellumix", by_default},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.env_uri ? c.env_uri : "(unset)") + " / " + c.program_name);
    // Without this, the Out value of the previous case could make the next one pass although
    // nothing was read.
    reset_options();
    if (c.env_uri) {
      ::setenv("DEVICE_URI", c.env_uri, 1);
    } else {
      ::unsetenv("DEVICE_URI");
    }
    JobArgs args(c.program_name, "");
    read_config_file(args.argv());
    EXPECT_EQ(option_text(Opt::Out), c.expected_out);
  }
}

// A printer's own file that is absent, or is a directory, yields one error line and leaves Out at
// its built-in value. The default file exists with another Out, so falling back to it would show.
TEST_F(ConfigSourcesTest, UnusableFileIsReportedAndNotReplaced) {
  write_config(default_file_, "Out /from/default/file\n");
  const std::string missing = printer("missing");
  const std::string as_dir = printer("dir");
  test::make_dirs(printer_file(as_dir));
  written_.push_back(printer_file(as_dir));
  for (const auto& name : {missing, as_dir}) {
    SCOPED_TRACE(name);
    reset_options();
    // Opened after reset_options, because its constructor sets the Log and LogType options, which
    // a later reset would undo. A new log for each name also keeps the messages of one case out of
    // the next.
    test::CapturedLog log;
    ::setenv("DEVICE_URI", ("vellumix:/" + name).c_str(), 1);
    JobArgs args("vellumix:/" + name, "");
    read_config_file(args.argv());
    EXPECT_EQ(option_text(Opt::Out), test::test_root() + "/var/spool/vellumix/${USER}");
    EXPECT_EQ(log.messages(), std::vector<std::string>{"[ERROR] Cannot open config: " + printer_file(name)});
  }
}

TEST_F(ConfigSourcesTest, PathBuiltFromTheUri) {
  // libcups hands backends URIs of at most 1023 bytes, so only a long
  // configuration directory could overflow; the builder is checked alone.
  const std::string dir = config_dir();
  // The fixed text "/vellumix-.conf" takes 15 characters, so this name brings the whole path to
  // exactly kMaxText characters. One more character, as in too_long, is the smallest overflow.
  const std::string name_that_fits(kMaxText - dir.size() - std::string("/vellumix-.conf").size(), 'n');
  const std::string too_long = name_that_fits + "x";
  const std::string fits_uri = "vellumix:/" + name_that_fits;
  const std::string too_long_uri = "vellumix:/" + too_long;
  struct Case {
    const char* uri;
    bool fits;
    std::string path;
  };
  // The name is taken as it stands, even with "/../" in it. A missing name, a null URI or a scheme
  // in other case gives the default path. When the path does not fit, the result is false and the
  // buffer holds its first kMaxText characters.
  const Case cases[] = {
      {"vellumix:/office", true, dir + "/vellumix-office.conf"},
      {"vellumix:/a/../b", true, dir + "/vellumix-a/../b.conf"},
      {"vellumix:/", true, dir + "/vellumix.conf"},
      {"vellumix:", true, dir + "/vellumix.conf"},
      {"Vellumix:/office", true, dir + "/vellumix.conf"},
      {nullptr, true, dir + "/vellumix.conf"},
      {fits_uri.c_str(), true, dir + "/vellumix-" + name_that_fits + ".conf"},
      {too_long_uri.c_str(), false, (dir + "/vellumix-" + too_long + ".conf").substr(0, kMaxText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri ? std::string(c.uri).substr(0, 40) : "(none)");
    char path[kTextBufferSize];
    EXPECT_EQ(config_file_path(c.uri, path), c.fits);
    EXPECT_EQ(path, c.path);
  }
}

TEST_F(ConfigSourcesTest, LineFormat) {
  const std::string name = printer("lines");
  ::setenv("DEVICE_URI", ("vellumix:/" + name).c_str(), 1);
  // "Out " takes 4 characters and the value 4091, so the line is exactly 4095 long. Text that
  // follows directly starts a new line, whose own Out then wins; a newline that follows leaves the
  // long value as it is.
  const std::string long_value(4095 - std::string("Out ").size(), 'v');
  struct Case {
    std::string content;
    std::string out;
  };
  // Blanks before the name and before the value are dropped, while those inside and after the
  // value stay. A carriage return ends the value, and "#" starts a comment only as the first
  // character that is not blank. Later lines override earlier ones, and a name without a value
  // sets an empty text.
  const Case cases[] = {
      {"Out /home/${USER}/pdf\n", "/home/${USER}/pdf"},
      {"  \tOut \t /tabbed  value  \r\n", "/tabbed  value  "},
      {"out /any/case", "/any/case"},
      {"Out /x # text\n", "/x # text"},
      {"#Out /commented\n   #Out /indented\n\n   \n", "/default"},
      {"Out /first\nOut /second\n", "/second"},
      {"Out /first\nOut\n", ""},
      {"Out /first\nOut   \r\n", ""},
      {"Out /a\rOut /b\n", "/a"},
      // The first 4095 characters are one line, the rest another.
      {"Out " + long_value + "Out /rest\n", "/rest"},
      {"Out " + long_value + "\n", long_value},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 60));
    reset_options();
    // A value of its own tells a file that sets nothing, which leaves "/default", from one that
    // sets Out to an empty text.
    set_option(OPTSRC_CONFIG, "Out", "/default");
    write_config(printer_file(name), c.content);
    JobArgs args("vellumix:/" + name, "");
    read_config_file(args.argv());
    EXPECT_EQ(option_text(Opt::Out), c.out);
  }
}

// Declared defaults reach the option table as written: "my_pre" keeps its underscore, unlike a job
// option's value, where underscores become blanks. Cut gets 7 although the PPD offers only the
// choice 1.
TEST_F(ConfigSourcesTest, PpdDeclaredDefaultsAreApplied) {
  const std::string ppd = write_ppd(
      "*OpenUI *Label/Label: PickOne\n*DefaultLabel: 2\n"
      "*Label 0/None: \"\"\n*Label 1/Short: \"\"\n*Label 2/Long: \"\"\n*CloseUI: *Label\n"
      "*OpenUI *UserPrefix/Prefix: PickOne\n*DefaultUserPrefix: my_pre\n"
      "*UserPrefix my_pre/Mine: \"\"\n*UserPrefix other/Other: \"\"\n*CloseUI: *UserPrefix\n"
      "*OpenUI *Cut/Cut: PickOne\n*DefaultCut: 7\n*Cut 1/One: \"\"\n*CloseUI: *Cut\n"
      "*OpenUI *Unrelated/Unrelated: PickOne\n*DefaultUnrelated: x\n*Unrelated x/X: \"\"\n"
      "*CloseUI: *Unrelated\n");
  ::setenv("PPD", ppd.c_str(), 1);
  apply_ppd_defaults();
  EXPECT_EQ(option_int(Opt::Label), 2);
  EXPECT_STREQ(option_text(Opt::UserPrefix), "my_pre") << "PPD values are passed unchanged";
  EXPECT_EQ(option_int(Opt::Cut), 7) << "the declared default, even where no such choice exists";
}

// An unset PPD variable has a message of its own, while a missing file and a file that is no PPD
// share one that names the path.
TEST_F(ConfigSourcesTest, PpdProblemsAreReported) {
  struct Case {
    std::optional<std::string> ppd;
    std::string message;
  };
  const std::string missing = dir_ / "missing.ppd";
  const std::string not_ppd = dir_ / "not.ppd";
  write_file(not_ppd, "plain text\n");
  const Case cases[] = {
      {std::nullopt, "[ERROR] Could not retrieve PPD name"},
      {missing, "[ERROR] Could not open PPD file: " + missing},
      {not_ppd, "[ERROR] Could not open PPD file: " + not_ppd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    test::CapturedLog log;
    if (c.ppd) {
      ::setenv("PPD", c.ppd->c_str(), 1);
    } else {
      ::unsetenv("PPD");
    }
    apply_ppd_defaults();
    EXPECT_EQ(log.messages(), std::vector<std::string>{c.message});
  }
}

TEST_F(ConfigSourcesTest, JobOptionsAsTheSchedulerPassesThem) {
  struct Case {
    std::string options;
    std::string pdf_version;
    int label;
    int cut;
  };
  // The first row shows the defaults, 1.4, 0 and 3, which stay wherever the options do not name
  // them. Quotes are removed and underscores in values become blanks, so '1_5 x' arrives as "1 5
  // x". Names that are not in the option table pass without effect on the three options checked.
  const Case cases[] = {
      {"", "1.4", 0, 3},
      {"PDFVer=my_file_name", "my file name", 0, 3},
      {"job-uuid=urn:uuid:1234 Label=1 PDFVer='1_5 x' document-name-supplied=a_b", "1 5 x", 1, 3},
      {"PDFVer=\"quoted_value\" cut=5 Cut=6", "quoted value", 0, 6},
      {"unknown_name=some_value number-up=2", "1.4", 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    reset_options();
    apply_job_options(c.options.c_str());
    EXPECT_STREQ(option_text(Opt::PDFVer), c.pdf_version.c_str());
    EXPECT_EQ(option_int(Opt::Label), c.label);
    EXPECT_EQ(option_int(Opt::Cut), c.cut);
  }
}

TEST_F(ConfigSourcesTest, SourcesApplyInOrder) {
  const std::string name = printer("order");
  ::setenv("DEVICE_URI", ("vellumix:/" + name).c_str(), 1);
  // Each option follows a different route: Cut is set here alone, Truncate goes from 10 to the
  // PPD's 20, and Label goes from 1 to the PPD's 2 and then to the job's 0.
  write_config(printer_file(name), "Cut 4\nTruncate 10\nLabel 1\nAllowUnsafeOptions 1\n");
  ::setenv("PPD", write_ppd("*OpenUI *Truncate/Truncate: PickOne\n*DefaultTruncate: 20\n"
                            "*Truncate 20/Twenty: \"\"\n*CloseUI: *Truncate\n"
                            "*OpenUI *Label/Label: PickOne\n*DefaultLabel: 2\n"
                            "*Label 2/Long: \"\"\n*CloseUI: *Label\n")
                      .c_str(),
           1);
  // Out is closed to job options unless the file opened the gate.
  JobArgs args("vellumix:/" + name, "Label=0 Out=/job_dir");
  load_configuration(args.argv(), "Label=0 Out=/job_dir");
  EXPECT_EQ(option_int(Opt::Cut), 4) << "file only";
  EXPECT_EQ(option_int(Opt::Truncate), 20) << "PPD over file";
  EXPECT_EQ(option_int(Opt::Label), 0) << "job over PPD";
  EXPECT_STREQ(option_text(Opt::Out), "/job dir") << "the file's AllowUnsafeOptions admits the job's Out";
}

// Neither a missing configuration file nor an unset PPD stops the job's Label from being applied.
// Out is refused, since no file set AllowUnsafeOptions, and keeps its built-in value. The expected
// messages also fix the order of the sources: file, PPD, job options.
TEST_F(ConfigSourcesTest, JobOptionsApplyWhenOtherSourcesFail) {
  ::setenv("DEVICE_URI", ("vellumix:/" + printer("none")).c_str(), 1);
  JobArgs args("vellumix:/" + printer("none"), "Label=2 Out=/refused");
  test::CapturedLog log;
  load_configuration(args.argv(), "Label=2 Out=/refused");
  EXPECT_EQ(option_int(Opt::Label), 2);
  EXPECT_EQ(option_text(Opt::Out), test::test_root() + "/var/spool/vellumix/${USER}");
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"[ERROR] Cannot open config: " + printer_file(printer("none")),
                                                      "[ERROR] Could not retrieve PPD name",
                                                      "[ERROR] Unsafe option not allowed: Out"}));
}

}  // namespace
}  // namespace vellumix
