// Discovery and the usage message, run as the scheduler runs the backend.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/test_helpers.h"

namespace vellumix {
namespace {

using test::ProcessResult;
using test::ProcessSpec;

// Starts the backend as a separate process and compares its exit status and output streams with
// exact text. Without arguments it must list devices: a default line, then one for each
// configuration file whose name qualifies. With a wrong number of arguments it must print the
// usage message. The discovery tests change the configuration directory that the test root shares,
// so their fixture moves it aside before each test and puts it back afterwards.
const std::string kDeviceId =
    "\"MFG:Generic;MDL:VELLUMIX Printer;DES:Generic VELLUMIX Printer;CLS:PRINTER;CMD:PDF,POSTSCRIPT;\"";

std::string device_line(const std::string& name) {
  if (name.empty()) return "file vellumix:/ \"Virtual PDF Printer\" \"VELLUMIX\" " + kDeviceId;
  return "file vellumix:/" + name + " \"Virtual " + name + " Printer\" \"VELLUMIX\" " + kDeviceId;
}

ProcessResult run_backend(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  ProcessSpec spec;
  spec.program = VELLUMIX_TEST_BACKEND;
  spec.argv = {"vellumix"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.env = std::move(env);
  // A PATH given by the caller wins; the default is added only when there is none.
  if (!spec.env.count("PATH")) spec.env["PATH"] = "/usr/bin:/bin";
  return run_process(spec);
}

// A line end closes a line and does not open another, so "a\nb\n" gives "a" and "b". Empty lines
// in between are kept, a last line without a line end counts, and empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Each discovery test owns the test root's configuration directory.
class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = test::test_config_dir() + ".saved";
    // A leftover from an earlier run has to go first, because rename cannot replace a directory
    // that has entries.
    test::remove_tree(saved_);
    ::rename(test::test_config_dir().c_str(), saved_.c_str());
  }
  void TearDown() override {
    // The test's own directory must be gone before the saved one can take its name back.
    test::remove_tree(test::test_root() + "/etc/cups");
    ::rename(saved_.c_str(), (test::test_root() + "/etc/cups").c_str());
  }
  std::string saved_;
};

TEST_F(DiscoveryTest, WithoutConfigurationDirectoryOnlyTheDefaultLine) {
  test::remove_tree(test::test_root() + "/etc/cups");
  ProcessResult r = run_backend({});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, device_line("") + "\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(DiscoveryTest, ListsQualifyingNamesInDirectoryOrder) {
  const std::string dir = test::test_config_dir();
  for (const char* name : {"vellumix-a.conf", "vellumix-.conf", "vellumix.conf", "vellumix-a.conf.bak",
                           "vellumix-a.CONF", "VELLUMIX-a.conf", "vellumix-two words.conf",
                           "other-b.conf", "vellumix-Office.conf"}) {
    test::write_file(dir + "/" + name, "");
  }
  ::mkdir((dir + "/vellumix-x.conf").c_str(), 0755);

  ProcessResult r = run_backend({});
  EXPECT_EQ(r.exit_status, 0);
  std::vector<std::string> lines = split_lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], device_line(""));
  // One line per qualifying name, in the order in which reading the
  // directory returns the names.
  std::vector<std::string> expected;
  DIR* listing = ::opendir(dir.c_str());
  ASSERT_NE(listing, nullptr);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    // The parts between prefix and suffix that must be listed. "x" is a directory, so the name
    // alone decides, while an empty part, another letter case or a further suffix such as ".bak"
    // disqualifies.
    for (const char* qualifying : {"Office", "a", "two words", "x"}) {
      if (name == "vellumix-" + std::string(qualifying) + ".conf") expected.push_back(device_line(qualifying));
    }
  }
  ::closedir(listing);
  // Makes sure that the directory really held all four names, so that the comparison below cannot
  // pass on a shorter list.
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
}

TEST(UsageTest, WrongArgumentCountsPrintUsage) {
  // Counts without the program name. None at all means discovery, and 5 or 6 make a valid job,
  // without or with the file, so those three are left out.
  for (std::size_t extra : {1u, 2u, 3u, 4u, 7u, 9u}) {
    SCOPED_TRACE(extra);
    ProcessResult r = run_backend(std::vector<std::string>(extra, "x"));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    // The bytes as the backend wrote them: 56, no terminator, no more.
    EXPECT_EQ(r.err.size(), 56u);
    EXPECT_EQ(r.err, "Usage: vellumix job-id user title copies options [file]\n");
  }
}

}  // namespace
}  // namespace vellumix
