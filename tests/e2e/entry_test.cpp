// Discovery and the usage message, run as the scheduler runs the backend.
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
  if (!spec.env.count("PATH")) spec.env["PATH"] = "/usr/bin:/bin";
  return run_process(spec);
}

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
    test::remove_tree(saved_);
    ::rename(test::test_config_dir().c_str(), saved_.c_str());
  }
  void TearDown() override {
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
  std::vector<std::string> rest(lines.begin() + 1, lines.end());
  std::sort(rest.begin(), rest.end());
  std::vector<std::string> expected = {device_line("Office"), device_line("a"), device_line("two words"),
                                       device_line("x")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rest, expected);
}

TEST(UsageTest, WrongArgumentCountsPrintUsage) {
  const std::string usage = "Usage: vellumix job-id user title copies options [file]\n";
  ASSERT_EQ(usage.size(), 56u);
  for (std::size_t extra : {1u, 2u, 3u, 4u, 7u, 9u}) {
    SCOPED_TRACE(extra);
    ProcessResult r = run_backend(std::vector<std::string>(extra, "x"));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage);
  }
}

}  // namespace
}  // namespace vellumix
