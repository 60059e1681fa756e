#pragma once

// A whole job run as the scheduler runs the backend: its own printer name
// and configuration file, accounts from nss_wrapper, directories in a
// fresh temporary tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/pdf_pages.h"
#include "common/test_helpers.h"

namespace vellumix::e2e {

using Lines = std::vector<std::string>;

// The accounts the backend sees. As root each has its own ids, so that
// owners and the dropped identity can be told apart; as a normal user they
// all carry the test's own ids, so that giving a file to them succeeds.
struct Account {
  std::string name;
  uid_t uid;
  gid_t gid;
};

inline bool as_root() { return ::geteuid() == 0; }

inline Account account(const std::string& name, uid_t root_id) {
  if (as_root()) return {name, root_id, root_id};
  return {name, ::geteuid(), ::getegid()};
}

inline Account bob() { return account("bob", 4201); }
inline Account p_bob() { return account("p_bob", 4202); }
inline Account many() { return account("many", 4203); }
inline Account anon() { return account("vxanon", 4204); }
inline gid_t lp_gid() { return as_root() ? 4300 : ::getegid(); }
inline constexpr int kManyGroups = 40;
inline gid_t many_group(int i) { return static_cast<gid_t>(4400 + i); }

struct FileInfo {
  bool exists = false;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  off_t size = 0;
  bool is_link = false;
};

inline FileInfo info(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {true, st.st_mode & 07777, st.st_uid, st.st_gid, st.st_size, S_ISLNK(st.st_mode)};
}

inline std::string pdf_text(const std::string& pdf) {
  test::TempDir dir;
  if (test::run_plain_tool({"/usr/bin/pdftotext", pdf, dir / "text"}).exit_status != 0) return "(pdftotext failed)";
  return test::read_file(dir / "text");
}

// Real Ghostscript's PDF of a PostScript document.
inline std::string pdf_of(const std::string& postscript) {
  test::TempDir dir;
  EXPECT_TRUE(test::make_pdf(postscript, dir / "in.pdf"));
  return test::read_file(dir / "in.pdf");
}

inline const char kHelloPs[] =
    "%!PS-Adobe-3.0\n"
    "%%Title: Hello World\n"
    "/Helvetica findfont 24 scalefont setfont 72 720 moveto (Hello vellumix) show showpage\n"
    "%%EOF\n";

inline const char kUntitledPs[] =
    "%!PS-Adobe-3.0\n"
    "/Helvetica findfont 24 scalefont setfont 72 720 moveto (Untitled text) show showpage\n"
    "%%EOF\n";

// Writes the lines "<arg>" of every argument, and the identity the
// command ran with, to file: shell text for scripts.
inline std::string record_script(const std::string& file) {
  return "#!/bin/sh\n"
         "{ echo \"uid=$(id -u) gid=$(id -g) groups=$(id -G)\"; for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done; } "
         ">> '" + file + "'\n";
}

class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(base_.path().c_str(), 0755);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    printer_ = std::string("e2e-") + info->name() + "-" + std::to_string(::getpid());
    std::replace(printer_.begin(), printer_.end(), '/', '-');
    config_path_ = test::test_config_dir() + "/vellumix-" + printer_ + ".conf";
    test::make_dirs(base_ / "tmp");
    ::chmod((base_ / "tmp").c_str(), 01777);
    test::make_dirs(base_ / "home/bob");
    EXPECT_EQ(::chown((base_ / "home/bob").c_str(), bob().uid, bob().gid), 0);
    write_accounts();
    default_options();
  }
  void TearDown() override { ::unlink(config_path_.c_str()); }

  // Back to the fixture's options, without the output, log and spool
  // directories of an earlier job (for tables of jobs).
  void fresh_job() {
    for (const char* dir : {"out", "anon", "log", "spool", "home/bob/PDF files"}) test::remove_tree(base_ / dir);
    default_options();
  }

  void default_options() {
    options_ = {
        {"Log", base_ / "log"},          {"Spool", base_ / "spool"},
        {"Out", base_ / "out/${USER}"},  {"AnonDirName", base_ / "anon"},
        {"AnonUser", "vxanon"},          {"GhostScript", "/usr/bin/gs"},
        {"GSTmp", base_ / "tmp"},        {"Grp", "vxlp"},
        {"LogType", "7"},
    };
  }

  void write_accounts() {
    std::ostringstream passwd, group;
    for (const Account& a : {bob(), p_bob(), many(), anon()}) {
      // Only bob has a home; the others' lie nowhere, as a system
      // account's /nonexistent does.
      const std::string home = base_ / ("home/" + a.name);
      passwd << a.name << ":x:" << a.uid << ":" << a.gid << "::" << home << ":/bin/sh\n";
      group << a.name << ":x:" << a.gid << ":\n";
    }
    group << "vxlp:x:" << lp_gid() << ":\n";
    for (int i = 0; i < kManyGroups; ++i) group << "many" << i << ":x:" << many_group(i) << ":many\n";
    // A member left behind in the group database with no account of its own.
    group << "ghosts:x:4500:ghost\n";
    test::write_file(base_ / "passwd", passwd.str());
    test::write_file(base_ / "group", group.str());
  }

  void set(const std::string& key, const std::string& value) {
    for (auto& kv : options_) {
      if (kv.first == key) {
        kv.second = value;
        return;
      }
    }
    options_.emplace_back(key, value);
  }
  void unset(const std::string& key) {
    std::erase_if(options_, [&](const auto& kv) { return kv.first == key; });
  }

  // An executable shell script in the test tree.
  std::string script(const std::string& name, const std::string& text) {
    const std::string path = base_ / name;
    test::write_file(path, text);
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // Runs one job: five arguments with the document on standard input, or
  // six with it in a file.
  test::ProcessResult run(const std::string& user, const std::string& title, const std::string& document,
                          bool in_file = false, const std::string& job_id = "42", const std::string& options = "") {
    test::ProcessSpec spec = job_spec(user, title, job_id, options);
    if (in_file) {
      const std::string doc = base_ / "document";
      test::write_file(doc, document);
      spec.argv.push_back(doc);
    } else {
      spec.stdin_data = document;
    }
    return test::run_process(spec);
  }

  // The five job arguments and the environment of one job, after writing
  // the fixture's options to the printer's configuration file.
  test::ProcessSpec job_spec(const std::string& user, const std::string& title, const std::string& job_id = "42",
                             const std::string& options = "") {
    std::string config;
    for (const auto& [k, v] : options_) config += k + " " + v + "\n";
    test::write_file(config_path_, config);
    const std::string uri = "vellumix:/" + printer_;
    test::ProcessSpec spec;
    spec.program = VELLUMIX_TEST_BACKEND;
    spec.argv = {uri, job_id, user, title, "1", options};
    spec.env = {{"PATH", "/usr/bin:/bin"},
                {"DEVICE_URI", uri},
                {"PRINTER", printer_},
                {"PPD", base_ / "none.ppd"},
                {"LD_PRELOAD", "libnss_wrapper.so"},
                {"NSS_WRAPPER_PASSWD", base_ / "passwd"},
                {"NSS_WRAPPER_GROUP", base_ / "group"}};
    return spec;
  }

  std::string log_path() const { return base_ / ("log/vellumix-" + printer_ + "_log"); }
  Lines log() const { return test::log_messages(log_path()); }
  bool logged(const std::string& line) const {
    const Lines lines = log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Each of expected is in the log, in this order, among other lines.
  void expect_logged_in_order(const Lines& expected) const {
    const Lines lines = log();
    auto at = lines.begin();
    for (const std::string& line : expected) {
      at = std::find(at, lines.end(), line);
      EXPECT_NE(at, lines.end()) << line;
    }
  }
  // The text after "prefix" in the first log line that starts with it.
  std::string logged_after(const std::string& prefix) const {
    for (const std::string& line : log()) {
      if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    return {};
  }
  std::string output_file() const { return logged_after("[DEBUG] output filename created: "); }
  std::string spool_file() const { return logged_after("[DEBUG] spoolfile name created: "); }

  test::TempDir base_;
  std::string printer_;
  std::string config_path_;
  std::vector<std::pair<std::string, std::string>> options_;
};

}  // namespace vellumix::e2e
