#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellumix::test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
// The line ends in the file at path.
std::size_t line_count(const std::string& path);
bool exists(const std::string& path);
void remove_tree(const std::string& path);
void make_dirs(const std::string& path);

// Replaces a configuration file of the test root for the time of a test
// and puts back what was there before.
class ConfigFile {
 public:
  ConfigFile(std::string path, const std::string& content);
  ~ConfigFile();
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

 private:
  std::string path_;
  std::optional<std::string> saved_;
};

bool running_as_root();

// Whether a test whose prerequisite is missing must fail rather than skip:
// as root, where the whole suite runs (scripts/test, CI), and wherever
// VELLUMIX_TEST_NO_SKIPS is set (the unprivileged pass of scripts/test).
bool every_test_must_run();

// For a prerequisite that the project provides for (a package that
// scripts/test installs, a test account, a private scheduler): where
// every test must run, the test fails with reason; elsewhere, as a normal
// user, it skips with it. A reason outside the project's reach (the kernel
// refuses a mount) is a plain GTEST_SKIP.
#define VELLUMIX_CANNOT_RUN(reason)                                                    \
  do {                                                                                 \
    if (::vellumix::test::every_test_must_run()) GTEST_FAIL() << "cannot run: " << (reason); \
    GTEST_SKIP() << (reason);                                                          \
  } while (0)

// Checks condition up to rounds times, pausing between the checks, and
// stops as soon as it holds; false when it never did. The bound only stops
// a test whose subject is stuck: on a slow machine it takes more rounds.
bool poll_until(int rounds, std::chrono::milliseconds pause, const std::function<bool()>& condition);

// The root that the test build of the backend uses in place of /@unixroot,
// and its configuration directory (created on demand): the running test's
// own, which every process started through run_process or ExecVectors
// gets as VELLUMIX_TEST_ROOT.
std::string test_root();
std::string test_config_dir();

struct ProcessResult {
  int exit_status = -1;  // exit code, or 128 + signal
  std::string out;
  std::string err;
};

struct ProcessSpec {
  std::vector<std::string> argv;  // argv[0] is what the program sees as its name
  std::string program;            // file to execute; argv[0] when empty
  std::map<std::string, std::string> env;  // the whole environment
  std::optional<std::string> stdin_data;   // nothing: /dev/null
};

ProcessResult run_process(const ProcessSpec& spec);

// Runs a tool (argv[0] its path) with nothing in its environment but the
// plain PATH.
ProcessResult run_plain_tool(std::vector<std::string> argv);

// The program, arguments and environment of spec as execve takes them,
// built before a fork; the pointers stay valid while this object lives.
class ExecVectors {
 public:
  explicit ExecVectors(const ProcessSpec& spec);
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;
  const char* program() const { return program_.c_str(); }
  char* const* argv() { return argv_.data(); }
  char* const* envp() { return envp_.data(); }

 private:
  std::string program_;
  std::vector<std::string> arg_strings_;
  std::vector<std::string> env_strings_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// The names in dir but "." and "..", in no particular order.
std::vector<std::string> directory_entries(const std::string& dir);

// Lines of a log file with their "time stamp  " prefix removed, so that
// each reads "[TAG] message".
std::vector<std::string> log_messages(const std::string& log_path);

// The conversion command that a job logged for the output file named
// output: the first "ghostscript commandline built" line after that job's
// "output filename created" line (the command itself reaches the file
// through a descriptor, not by its name). Empty when there is none.
std::string logged_command_for(const std::string& log_path, const std::string& output);

}  // namespace vellumix::test
