#include "common/test_helpers.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vellumix::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/vellumix-test-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() { remove_tree(path_); }

ConfigFile::ConfigFile(std::string path, const std::string& content) : path_(std::move(path)) {
  if (exists(path_)) saved_ = read_file(path_);
  write_file(path_, content);
}

ConfigFile::~ConfigFile() {
  if (saved_) {
    write_file(path_, *saved_);
  } else {
    std::remove(path_.c_str());
  }
}

bool poll_until(int rounds, std::chrono::milliseconds pause, const std::function<bool()>& condition) {
  for (int round = 0; round < rounds; ++round) {
    if (condition()) return true;
    std::this_thread::sleep_for(pause);
  }
  return false;
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t line_count(const std::string& path) {
  const std::string text = read_file(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void remove_tree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

void make_dirs(const std::string& path) { fs::create_directories(path); }

bool running_as_root() { return ::geteuid() == 0; }

bool every_test_must_run() {
  const char* no_skips = std::getenv("VELLUMIX_TEST_NO_SKIPS");
  return running_as_root() || (no_skips != nullptr && *no_skips != '\0' && std::string(no_skips) != "0");
}

namespace {

// The test's own root: a fresh directory below the build tree's test root,
// made on first use and removed when the test program ends. Each test runs
// as a program of its own (ctest runs them side by side), so no other test
// sees its configuration, spool, log or output. The backend's test build
// and the code of the backend linked into this program find it through
// VELLUMIX_TEST_ROOT, which every process started here inherits.
class OwnRoot {
 public:
  OwnRoot() : owner_(::getpid()) {
    make_dirs(VELLUMIX_TEST_ROOT);
    std::string templ = std::string(VELLUMIX_TEST_ROOT) + "/test-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed below " VELLUMIX_TEST_ROOT);
    // Ghostscript runs as the job's account and reads below it, as below
    // the shared root before.
    ::chmod(templ.c_str(), 0755);
    path_ = templ;
    ::setenv("VELLUMIX_TEST_ROOT", path_.c_str(), 1);
  }
  ~OwnRoot() {
    // A child that leaves by exit() must not take the parent's root along.
    if (::getpid() == owner_) remove_tree(path_);
  }
  const std::string& path() const { return path_; }

 private:
  pid_t owner_;
  std::string path_;
};

const OwnRoot& own_root() {
  static const OwnRoot root;
  return root;
}

// Made before main, so that the backend's code in this program reads its
// configuration there from the first test on.
[[maybe_unused]] const bool root_made_early = (own_root(), true);

}  // namespace

std::string test_root() { return own_root().path(); }

std::string test_config_dir() {
  std::string dir = test_root() + "/etc/cups";
  make_dirs(dir);
  return dir;
}

namespace {

void drain(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    into.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

ExecVectors::ExecVectors(const ProcessSpec& spec)
    : program_(spec.program.empty() ? spec.argv.at(0) : spec.program), arg_strings_(spec.argv) {
  for (const auto& [k, v] : spec.env) env_strings_.push_back(k + "=" + v);
  // Whatever the test starts (the backend, a scheduler that starts it, the
  // printer application) works in the test's own root.
  if (!spec.env.contains("VELLUMIX_TEST_ROOT")) env_strings_.push_back("VELLUMIX_TEST_ROOT=" + test_root());
  for (auto& s : arg_strings_) argv_.push_back(s.data());
  argv_.push_back(nullptr);
  for (auto& s : env_strings_) envp_.push_back(s.data());
  envp_.push_back(nullptr);
}

std::vector<std::string> directory_entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path().filename().string());
  return names;
}

ProcessResult run_process(const ProcessSpec& spec) {
  // The backend may stop reading its input early; that must not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  // Build everything the child needs before fork.
  ExecVectors exec(spec);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (spec.stdin_data) {
      ::dup2(in_pipe[0], 0);
    } else {
      int devnull = ::open("/dev/null", O_RDONLY);
      ::dup2(devnull, 0);
    }
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::execve(exec.program(), exec.argv(), exec.envp());
    _exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  std::thread feeder([&] {
    if (spec.stdin_data) {
      const char* p = spec.stdin_data->data();
      std::size_t left = spec.stdin_data->size();
      while (left > 0) {
        ssize_t n = ::write(in_pipe[1], p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the backend may stop reading early
        p += n;
        left -= static_cast<std::size_t>(n);
      }
    }
    ::close(in_pipe[1]);
  });
  ProcessResult result;
  std::thread err_reader([&] { drain(err_pipe[0], result.err); });
  drain(out_pipe[0], result.out);
  err_reader.join();
  feeder.join();
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProcessResult run_plain_tool(std::vector<std::string> argv) {
  ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.env = {{"PATH", "/usr/bin:/bin"}};
  return run_process(spec);
}

std::vector<std::string> log_messages(const std::string& log_path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(log_path));
  std::string line;
  while (std::getline(in, line)) {
    // "Www Mmm dd hh:mm:ss yyyy  [TAG] message"
    lines.push_back(line.size() > 26 ? line.substr(26) : line);
  }
  return lines;
}

std::string logged_command_for(const std::string& log_path, const std::string& output) {
  const std::string key = "[DEBUG] ghostscript commandline built: ";
  bool named = false;
  for (const std::string& line : log_messages(log_path)) {
    if (line == "[DEBUG] output filename created: " + output) named = true;
    if (named && line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return {};
}

}  // namespace vellumix::test
