// What the project ships: the sample configuration, the PPD and the
// Debian package.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // the PPD interface of libcups 2.x

#include <cups/ppd.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "config/config_sources.h"
#include "config/option_table.h"

namespace vellumix {
namespace {

const std::string kPpd = VELLUMIX_SOURCE_DIR "/data/vellumix.ppd";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The keys whose values differ from the built-in defaults.
std::vector<std::string> changed_options() {
  const auto now = g_options;
  reset_options();
  std::vector<std::string> changed;
  for (int i = 0; i < kOptionCount; ++i) {
    const bool text = now[i].rule == StoreRule::Text || now[i].rule == StoreRule::EnvAssignment;
    if (text ? std::strcmp(now[i].value.text, g_options[i].value.text) != 0
             : now[i].value.number != g_options[i].value.number)
      changed.push_back(now[i].key);
  }
  return changed;
}

test::ProcessResult run(std::vector<std::string> argv) {
  test::ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.env = {{"PATH", "/usr/bin:/bin"}};
  return test::run_process(spec);
}

bool have(const std::string& program) { return ::access(program.c_str(), X_OK) == 0; }

TEST(SampleConfiguration, ListsEveryOptionWithItsBuiltInDefaultAndWhatItDoes) {
  // The copy made for the test root holds the test build's own defaults,
  // those of the build tree's test root, not of this test's own.
  const std::string own_root = test::test_root();
  ::unsetenv("VELLUMIX_TEST_ROOT");
  reset_options();
  const auto lines = lines_of(test::read_file(VELLUMIX_SAMPLE_CONFIG));
  ASSERT_FALSE(lines.empty());
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Settings are commented out as "#Key value"; explanations read "# ...".
    if (line.size() < 2 || line[0] != '#' || !std::isalpha(static_cast<unsigned char>(line[1]))) continue;
    const std::size_t blank = line.find(' ');
    const std::string key = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
    const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    SCOPED_TRACE(key);
    EXPECT_EQ(set_option(OPTSRC_CONFIG, key.c_str(), value.c_str()), 1);
    ASSERT_GT(i, 0u);
    EXPECT_EQ(lines[i - 1].rfind("# ", 0), 0u) << "no explanation above the setting";
    keys.push_back(key);
  }
  std::vector<std::string> table_keys;
  for (const ConfigOption& o : g_options) table_keys.push_back(o.key);
  EXPECT_EQ(keys, table_keys);
  EXPECT_EQ(changed_options(), std::vector<std::string>{});
  ::setenv("VELLUMIX_TEST_ROOT", own_root.c_str(), 1);
}

TEST(Ppd, PassesCupstestppd) {
  if (!have("/usr/bin/cupstestppd")) VELLUMIX_CANNOT_RUN("no cupstestppd (package cups-client)");
  // The filters the PPD names are checked below a root, where the PPD's
  // own filter stands as the package installs it.
  test::TempDir root;
  const std::string filters = root.path() + "/usr/lib/cups/filter";
  ASSERT_EQ(run({"/usr/bin/install", "-D", "-m", "0755", VELLUMIX_SOURCE_DIR "/data/filter/vellumix-texttopdf",
                 filters + "/vellumix-texttopdf"}).exit_status, 0);
  // Only root can give the filter root's ownership, which cupstestppd
  // wants of an installed filter: a normal user's run has that check warn.
  std::vector<std::string> command{"/usr/bin/cupstestppd", "-R", root.path()};
  if (::geteuid() != 0) command.insert(command.end(), {"-W", "filters"});
  command.push_back(kPpd);
  const test::ProcessResult r = run(command);
  EXPECT_EQ(r.out.find("Missing cupsFilter2"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(": PASS"), std::string::npos) << r.out;
}

TEST(Ppd, DefaultsEqualTheBuiltInDefaultsAndEveryChoiceIsAcceptedFromJobs) {
  reset_options();
  ::setenv("PPD", kPpd.c_str(), 1);
  apply_ppd_defaults();
  ::unsetenv("PPD");
  EXPECT_EQ(changed_options(), std::vector<std::string>{});

  ppd_file_t* ppd = ppdOpenFile(kPpd.c_str());
  ASSERT_NE(ppd, nullptr);
  for (const char* keyword : {"PDFVer", "Label", "TitlePref", "Truncate", "Cut"}) {
    SCOPED_TRACE(keyword);
    const ppd_option_t* option = ppdFindOption(ppd, keyword);
    ASSERT_NE(option, nullptr);
    ASSERT_GE(option->num_choices, 2);
    for (int i = 0; i < option->num_choices; ++i) {
      const char* choice = option->choices[i].choice;
      SCOPED_TRACE(choice);
      reset_options();
      EXPECT_EQ(set_option(OPTSRC_JOB, keyword, choice), 1);
      // A choice the backend would clamp or misread is no honest choice.
      const ConfigOption& stored = *std::find_if(g_options.begin(), g_options.end(),
                                                 [&](const ConfigOption& o) { return std::strcmp(o.key, keyword) == 0; });
      if (stored.rule == StoreRule::Text) {
        EXPECT_STREQ(stored.value.text, choice);
      } else {
        EXPECT_EQ(stored.value.number, std::atoi(choice));
      }
    }
  }
  ppd_option_t* sizes = ppdFindOption(ppd, "PageSize");
  ASSERT_NE(sizes, nullptr);
  EXPECT_NE(ppdFindChoice(sizes, "A4"), nullptr);
  EXPECT_NE(ppdFindChoice(sizes, "Letter"), nullptr);
  ppdClose(ppd);
  reset_options();
}

// The PPD offers a job exactly the settings a job may choose, so that no
// choice in a print dialog is silently refused.
TEST(Ppd, OffersExactlyTheJobSettableOptions) {
  std::vector<std::string> job_settable;
  for (const ConfigOption& o : g_options) {
    reset_options();
    if (set_option(OPTSRC_JOB, o.key, "1") == 1) job_settable.push_back(o.key);
  }
  reset_options();
  EXPECT_EQ(job_settable, (std::vector<std::string>{"PDFVer", "Cut", "Truncate", "Label", "TitlePref"}));

  ppd_file_t* ppd = ppdOpenFile(kPpd.c_str());
  ASSERT_NE(ppd, nullptr);
  std::vector<std::string> offered;
  for (ppd_option_t* option = ppdFirstOption(ppd); option != nullptr; option = ppdNextOption(ppd)) {
    const bool ours = std::any_of(g_options.begin(), g_options.end(),
                                  [&](const ConfigOption& o) { return strcasecmp(o.key, option->keyword) == 0; });
    if (ours) offered.push_back(option->keyword);
  }
  ppdClose(ppd);
  std::sort(offered.begin(), offered.end());
  std::sort(job_settable.begin(), job_settable.end());
  EXPECT_EQ(offered, job_settable);
}

// Builds the package from this build tree with cpack into out; returns
// its path, or "" with a failure recorded.
std::string build_package(const test::TempDir& out) {
  const test::ProcessResult made =
      run({VELLUMIX_CPACK, "-G", "DEB", "-B", out.path(), "--config", VELLUMIX_BINARY_DIR "/CPackConfig.cmake"});
  EXPECT_EQ(made.exit_status, 0) << made.out << made.err;
  const std::string deb = out / ("vellumix_" VELLUMIX_PACKAGE_VERSION "_" VELLUMIX_DEB_ARCH ".deb");
  EXPECT_TRUE(test::exists(deb)) << made.out;
  return made.exit_status == 0 && test::exists(deb) ? deb : std::string();
}

// Why no package can be built here, or "".
std::string cannot_package() {
  if (!have(VELLUMIX_CPACK) || !have("/usr/bin/dpkg-deb")) return "no cpack or dpkg-deb";
  if (::access(VELLUMIX_BINARY_DIR, W_OK) != 0)
    return "cpack records what it installs in the build tree, which this user cannot write";
  return "";
}

// Builds the package from this build tree with cpack and looks inside.
TEST(DebianPackage, HoldsTheBackendRootOnlyTheConffileThePpdAndTheManPage) {
  if (const std::string why = cannot_package(); !why.empty()) VELLUMIX_CANNOT_RUN(why);
  test::TempDir out;
  const std::string deb = build_package(out);
  ASSERT_FALSE(deb.empty());

  const std::string depends = run({"/usr/bin/dpkg-deb", "-f", deb, "Depends"}).out;
  EXPECT_NE(depends.find("libcups2"), std::string::npos) << depends;
  EXPECT_NE(depends.find("ghostscript"), std::string::npos) << depends;
  EXPECT_NE(depends.find("qpdf"), std::string::npos) << depends;
  const std::string recommends = run({"/usr/bin/dpkg-deb", "-f", deb, "Recommends"}).out;
  EXPECT_NE(recommends.find("cups-filters"), std::string::npos) << recommends;

  const std::string config = VELLUMIX_PACKAGE_ROOT "/etc/cups/vellumix.conf";
  ASSERT_EQ(run({"/usr/bin/dpkg-deb", "-e", deb, out / "control"}).exit_status, 0);
  const std::string pam_service = VELLUMIX_PACKAGE_ROOT "/etc/pam.d/vellumix-printer-app";
  const std::string init_script = VELLUMIX_PACKAGE_ROOT "/etc/init.d/vellumix-printer-app";
  EXPECT_EQ(test::read_file(out / "control/conffiles"), config + "\n" + init_script + "\n" + pam_service + "\n");

  // "mode owner/group size date time ./path" per entry.
  const std::string listing = run({"/usr/bin/dpkg-deb", "-c", deb}).out;
  struct Entry {
    std::string path;
    const char* mode;
  };
  for (const Entry& e : {Entry{"/usr/lib/cups/backend/vellumix", "-rwx------"}, Entry{config, "-rw-r--r--"},
                         Entry{"/usr/lib/cups/filter/vellumix-texttopdf", "-rwxr-xr-x"},
                         Entry{"/usr/share/ppd/vellumix/vellumix.ppd", "-rw-r--r--"},
                         Entry{"/usr/share/man/man8/vellumix.8.gz", "-rw-r--r--"},
                         Entry{"/usr/share/doc/vellumix/copyright", "-rw-r--r--"},
                         Entry{"/usr/share/doc/vellumix/changelog.gz", "-rw-r--r--"},
                         Entry{"/usr/share/lintian/overrides/vellumix", "-rw-r--r--"},
                         Entry{"/usr/sbin/vellumix-printer-app", "-rwxr-xr-x"}, Entry{pam_service, "-rw-r--r--"},
                         Entry{VELLUMIX_PACKAGE_ROOT "/lib/systemd/system/vellumix-printer-app.service", "-rw-r--r--"},
                         Entry{init_script, "-rwxr-xr-x"},
                         Entry{"/usr/share/man/man8/vellumix-printer-app.8.gz", "-rw-r--r--"}}) {
    SCOPED_TRACE(e.path);
    bool found = false;
    for (const std::string& line : lines_of(listing)) {
      if (!line.ends_with(" ." + e.path)) continue;
      found = true;
      EXPECT_EQ(line.substr(0, 20), std::string(e.mode) + " root/root");
    }
    EXPECT_TRUE(found) << listing;
  }
}

// The devices that a backend lists when run with VELLUMIX_TEST_ROOT set to
// root, one "file vellumix:/..." line each.
std::vector<std::string> listed_devices(const std::string& backend, const std::string& root) {
  test::ProcessSpec spec;
  spec.argv = {backend};
  spec.env = {{"PATH", "/usr/bin:/bin"}, {"VELLUMIX_TEST_ROOT", root}};
  const test::ProcessResult r = test::run_process(spec);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::vector<std::string> devices;
  for (const std::string& line : lines_of(r.out)) {
    const std::size_t blank = line.find(' ', 5);
    if (line.rfind("file ", 0) == 0) devices.push_back(line.substr(5, blank - 5));
  }
  std::sort(devices.begin(), devices.end());
  return devices;
}

// The root that the tests give the test build never reaches the shipped
// backend: it lists the printers of the system's configuration directory
// with the variable set, where the test build lists those of the root.
TEST(DebianPackage, BackendReadsTheSystemConfigurationWhateverTheTestRoot) {
  if (const std::string why = cannot_package(); !why.empty()) VELLUMIX_CANNOT_RUN(why);
  test::TempDir out;
  const std::string deb = build_package(out);
  ASSERT_FALSE(deb.empty());
  ASSERT_EQ(run({"/usr/bin/dpkg-deb", "-x", deb, out / "tree"}).exit_status, 0);
  const std::string shipped = out / "tree/usr/lib/cups/backend/vellumix";
  ASSERT_TRUE(have(shipped));

  test::TempDir root;
  test::make_dirs(root / "etc/cups");
  test::write_file(root / "etc/cups/vellumix-rootprobe.conf", "LogType 0\n");
  // The root is really there for a backend that reads it.
  const std::vector<std::string> from_test_build = listed_devices(VELLUMIX_TEST_BACKEND, root.path());
  ASSERT_TRUE(std::count(from_test_build.begin(), from_test_build.end(), "vellumix:/rootprobe") == 1)
      << ::testing::PrintToString(from_test_build);

  std::vector<std::string> expected = {"vellumix:/"};
  const std::string system_dir = VELLUMIX_PACKAGE_ROOT "/etc/cups";
  for (const std::string& name : test::directory_entries(system_dir)) {
    if (name.rfind("vellumix-", 0) == 0 && name.size() > 14 && name.ends_with(".conf"))
      expected.push_back("vellumix:/" + name.substr(9, name.size() - 14));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed_devices(shipped, root.path()), expected);
}

// Debian's own checker finds no error: the package has a copyright file,
// a changelog of this version, a compressed manual page and a maintainer
// with a real address, and the backend's mode 0700 is overridden with its
// reason. No warning either; notes are allowed, and the README lists those
// left.
TEST(DebianPackage, PassesLintianWithoutErrorsOrWarnings) {
  if (const std::string why = cannot_package(); !why.empty()) VELLUMIX_CANNOT_RUN(why);
  if (!have("/usr/bin/lintian")) {
    VELLUMIX_CANNOT_RUN("no /usr/bin/lintian (package lintian)");
  }
  test::TempDir out;
  const std::string deb = build_package(out);
  ASSERT_FALSE(deb.empty());

  const test::ProcessResult r = run({"/usr/bin/lintian", "--info", "--show-overrides", deb});
  std::vector<std::string> errors;
  bool overridden = false;
  for (const std::string& line : lines_of(r.out)) {
    if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) errors.push_back(line);
    overridden = overridden || line.rfind("O: vellumix: non-standard-executable-perm 0700", 0) == 0;
  }
  EXPECT_EQ(errors, std::vector<std::string>{}) << r.out << r.err;
  EXPECT_TRUE(overridden) << r.out << r.err;
  // lintian exits 1 for an error, 2 when it could not check at all.
  EXPECT_NE(r.exit_status, 2) << r.out << r.err;

  // The changelog's newest entry is this version.
  ASSERT_EQ(run({"/usr/bin/dpkg-deb", "-x", deb, out / "files"}).exit_status, 0);
  const test::ProcessResult changelog = run({"/bin/gzip", "-dc", out / "files/usr/share/doc/vellumix/changelog.gz"});
  ASSERT_EQ(changelog.exit_status, 0) << changelog.err;
  EXPECT_EQ(lines_of(changelog.out).at(0), "vellumix (" VELLUMIX_PACKAGE_VERSION ") unstable; urgency=medium");
}

// The printer application in the package runs the backend that the same
// package installs, whatever prefix the build was configured with, and that
// backend works where it lies: it answers device discovery.
TEST(DebianPackage, PackagedApplicationNamesTheBackendThePackageInstallsAndThatBackendAnswersDiscovery) {
  if (const std::string why = cannot_package(); !why.empty()) VELLUMIX_CANNOT_RUN(why);
  test::TempDir out;
  const std::string deb = build_package(out);
  ASSERT_FALSE(deb.empty());
  const std::string root = out / "root";
  ASSERT_EQ(run({"/usr/bin/dpkg-deb", "-x", deb, root}).exit_status, 0);

  // The application's help names its built-in backend.
  const test::ProcessResult help = run({root + "/usr/sbin/vellumix-printer-app", "--help"});
  ASSERT_EQ(help.exit_status, 0) << help.out << help.err;
  std::string backend;
  for (const std::string& line : lines_of(help.out)) {
    if (line.rfind("Backend: ", 0) == 0) backend = line.substr(9, line.find(' ', 9) - 9);
  }
  ASSERT_FALSE(backend.empty()) << help.out;

  bool packaged = false;
  for (const std::string& line : lines_of(run({"/usr/bin/dpkg-deb", "-c", deb}).out))
    packaged = packaged || (line.ends_with(" ." + backend) && line[0] == '-');
  EXPECT_TRUE(packaged) << backend << " is not a file of the package";

  // Run without arguments, as cups-deviced runs it.
  const test::ProcessResult discovery = run({root + backend});
  EXPECT_EQ(discovery.exit_status, 0) << discovery.err;
  EXPECT_EQ(discovery.out.rfind("file vellumix:/ \"Virtual PDF Printer\"", 0), 0u) << discovery.out;
}

// Removing stops the service and purging removes its state: the package
// carries its maintainer scripts, as the Debian tools want them.
TEST(DebianPackage, HasMaintainerScriptsAndVersionedLibraryDependencies) {
  if (const std::string why = cannot_package(); !why.empty()) VELLUMIX_CANNOT_RUN(why);
  test::TempDir out;
  const std::string deb = build_package(out);
  ASSERT_FALSE(deb.empty());
  ASSERT_EQ(run({"/usr/bin/dpkg-deb", "-e", deb, out / "control"}).exit_status, 0);
  for (const char* script : {"postinst", "prerm", "postrm"}) {
    SCOPED_TRACE(script);
    const std::string path = out / ("control/" + std::string(script));
    ASSERT_TRUE(test::exists(path));
    EXPECT_EQ(::access(path.c_str(), X_OK), 0);
    const std::string text = test::read_file(path);
    EXPECT_EQ(text.rfind("#!/bin/sh\n", 0), 0u);
    EXPECT_NE(text.find("\nset -e\n"), std::string::npos);
    // Never by a process's name: other servers with directories of their own live on.
    for (const char* by_name : {"pkill", "killall", "pidof"}) EXPECT_EQ(text.find(by_name), std::string::npos);
  }
  EXPECT_NE(test::read_file(out / "control/prerm").find("vellumix-printer-app shutdown"), std::string::npos);
  EXPECT_NE(test::read_file(out / "control/postrm").find("rm -rf /var/lib/vellumix-printer-app"), std::string::npos);

  const std::string depends = run({"/usr/bin/dpkg-deb", "-f", deb, "Depends"}).out;
  for (const char* library : {"libc6 (>= ", "libcups2 (>= ", "libpappl1 (>= "})
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
}

}  // namespace
}  // namespace vellumix
