// Jobs sent by someone who means harm, and local users who work against the
// jobs of others: what each attempt leaves is harmless.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "e2e/job_fixture.h"
#include "e2e/running_backend.h"

namespace vellumix::e2e {
namespace {

using AttackJobTest = JobTest;

// Every line of the log file is one of the backend's own: a stamp, a tag,
// and a message in which the sender's text cannot start another line (a
// document line logged with its own line end leaves an empty one).
bool every_line_is_stamped(const std::string& log_text, std::string& bad) {
  static const std::regex stamped(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 123]\d \d\d:\d\d:\d\d \d{4}  \[(ERROR|STATUS|DEBUG)\] [^\r]*)");
  std::istringstream in(log_text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && !std::regex_match(line, stamped)) {
      bad = line;
      return false;
    }
  }
  return true;
}

// The job's user name and title come from the network, and so does what
// the converter prints of the document: a line end in any of them must not
// forge a line of the log, such as a success for a job that failed.
TEST_F(AttackJobTest, SenderTextCannotForgeLogLines) {
  const std::string forged = "\nWed Dec 23 00:00:00 2026  [STATUS] PDF creation successfully finished";
  const std::string printing = "%!PS-Adobe-3.0\n"
                               "(%stderr) (w) file dup (x\\rWed Dec 23 00:00:00 2026  [STATUS] forged) writestring "
                               "flushfile\n"
                               "/Helvetica findfont 24 scalefont setfont 72 720 moveto (Text) show showpage\n%%EOF\n";
  struct Case {
    const char* what;
    std::string user;
    std::string title;
    std::string document;
    std::string anonymous_user;
    std::string log_type;
  };
  const Case cases[] = {
      // Logged at the default level: a refused job that reads as done.
      {"user refused", "mallory" + forged, "Memo", kHelloPs, "", "3"},
      {"user unknown", "mallory" + forged, "Memo", kHelloPs, "vxanon", "7"},
      {"title", "bob", "Memo" + forged + "\rWed Dec 23 00:00:00 2026  [STATUS] x", kUntitledPs, "vxanon", "7"},
      {"converter output", "bob", "Memo", printing, "vxanon", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_job();
    set("AnonUser", c.anonymous_user);
    set("LogType", c.log_type);
    // The refused job fails; the others make their PDF, but only once.
    const test::ProcessResult r = run(c.user, c.title, c.document);
    EXPECT_EQ(r.exit_status, c.anonymous_user.empty() ? 5 : 0) << r.err;
    const std::string text = test::read_file(log_path());
    std::string bad;
    EXPECT_TRUE(every_line_is_stamped(text, bad)) << bad;
    int successes = 0;
    for (const std::string& line : log()) successes += line == "[STATUS] PDF creation successfully finished";
    EXPECT_EQ(successes, c.anonymous_user.empty() ? 0 : 1);
    EXPECT_FALSE(logged("[STATUS] forged"));
  }
}

// Out in a sticky directory that everyone may write (a /tmp): another user
// who makes the account's directory there first would get the account's
// PDFs in a directory of theirs, and could swap the name that the
// post-processing command is given. Such a directory is not used; one the
// account made itself is.
TEST_F(AttackJobTest, OtherUsersDirectoryInASharedStickyDirectoryIsNotUsed) {
  if (!as_root()) GTEST_SKIP() << "needs root: only then are the account and the other user different owners";
  set("Out", base_ / "tmp/${USER}");
  const std::string planted = base_ / "tmp/bob";
  test::make_dirs(planted);
  ASSERT_EQ(::chown(planted.c_str(), p_bob().uid, p_bob().gid), 0);
  ::chmod(planted.c_str(), 0777);
  const test::ProcessResult r = run("bob", "Memo", kUntitledPs);
  EXPECT_EQ(r.exit_status, 5);
  EXPECT_TRUE(logged("[ERROR] failed to create directory: " + planted));
  EXPECT_EQ(test::directory_entries(planted), std::vector<std::string>{});

  fresh_job();
  set("Out", base_ / "tmp/${USER}");
  EXPECT_EQ(::chown(planted.c_str(), bob().uid, bob().gid), 0);
  ::chmod(planted.c_str(), 0700);
  EXPECT_EQ(run("bob", "Memo", kUntitledPs).exit_status, 0);
  EXPECT_EQ(info(planted + "/Memo.pdf").uid, bob().uid);
}

// An administrator's link at the last level of the output path, in a
// directory of root's, leads to the account's real directory; the PDF is
// made there through the directory the walk reached. The same link planted
// by another user in a shared directory is not followed.
TEST_F(AttackJobTest, LastLevelLinkIsFollowedOnlyWhereRootPutIt) {
  if (!as_root()) GTEST_SKIP() << "needs root: only then do root's link and another user's differ";
  const std::string data = base_ / "data/bob";
  test::make_dirs(data);
  ::chmod((base_ / "data").c_str(), 0755);
  ASSERT_EQ(::chown(data.c_str(), bob().uid, bob().gid), 0);
  ::chmod(data.c_str(), 0700);
  const std::string spool = base_ / "pdf";
  test::make_dirs(spool);
  ::chmod(spool.c_str(), 0755);
  ASSERT_EQ(::symlink(data.c_str(), (spool + "/bob").c_str()), 0);
  set("Out", spool + "/${USER}");
  const test::ProcessResult r = run("bob", "Memo", kUntitledPs);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(info(data + "/Memo.pdf").uid, bob().uid);
  EXPECT_NE(pdf_text(data + "/Memo.pdf").find("Untitled text"), std::string::npos);

  fresh_job();
  ASSERT_EQ(::unlink((data + "/Memo.pdf").c_str()), 0);
  const std::string planted = base_ / "tmp/bob";
  ASSERT_EQ(::symlink(data.c_str(), planted.c_str()), 0);
  ASSERT_EQ(::lchown(planted.c_str(), p_bob().uid, p_bob().gid), 0);
  set("Out", base_ / "tmp/${USER}");
  EXPECT_EQ(run("bob", "Memo", kUntitledPs).exit_status, 5);
  EXPECT_EQ(test::directory_entries(data), std::vector<std::string>{});
}

// What anyone reads of a process in /proc: its first argument (for a
// backend, the device URI) and its start time in clock ticks since boot
// (field 22 of its stat line), "" when it runs no more.
std::string first_argument(pid_t pid) {
  const std::string cmdline = test::read_file("/proc/" + std::to_string(pid) + "/cmdline");
  return cmdline.substr(0, cmdline.find('\0'));
}
std::string start_ticks(pid_t pid) {
  const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return "";
  std::istringstream fields(stat.substr(paren + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  return field;
}

// For every process that runs with device URI uri, makes
// tmp/vellumix-<pid>-<start>, open to all, with a file of its own in it.
void plant_for_backends(const std::string& uri, const std::string& tmp) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return;
  while (const dirent* e = ::readdir(proc)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0 || first_argument(pid) != uri) continue;
    const std::string start = start_ticks(pid);
    if (start.empty()) continue;
    const std::string dir = tmp + "/vellumix-" + std::to_string(pid) + "-" + start;
    if (::mkdir(dir.c_str(), 0777) != 0) continue;
    ::chmod(dir.c_str(), 0777);
    const int marker = ::open((dir + "/marker").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (marker >= 0) ::close(marker);
  }
  ::closedir(proc);
}

// Another local user watches the process list and, for every backend he
// sees, makes its temporary directory in the shared GSTmp first: the name
// of the backend's process id and start time, which /proc shows everyone.
// The backend waits for its document meanwhile, as one that comes slowly
// over the network lets it. Every job still makes its PDF, in a directory
// of its own, and the planted one stays as its maker left it.
TEST_F(AttackJobTest, TemporaryDirectoriesPlantedForEveryBackendFailNoJob) {
  const std::string tmp = base_ / "tmp";
  const std::string uri = "vellumix:/" + printer_;
  const pid_t attacker = ::fork();
  ASSERT_GE(attacker, 0);
  if (attacker == 0) {
    if (as_root() && (::setgid(p_bob().gid) != 0 || ::setuid(p_bob().uid) != 0)) _exit(1);
    for (;;) {
      plant_for_backends(uri, tmp);
      ::usleep(2000);
    }
  }
  const std::unique_ptr<const pid_t, void (*)(const pid_t*)> stop_attacker(&attacker, [](const pid_t* pid) {
    ::kill(*pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
  });
  constexpr int kJobs = 5;
  int made = 0;
  for (int job = 0; job < kJobs; ++job) {
    SCOPED_TRACE("job " + std::to_string(job));
    fresh_job();
    RunningBackend backend(job_spec("bob", "Memo", std::to_string(100 + job)));
    ASSERT_TRUE(backend.started());
    const std::string tag = std::to_string(backend.pid()) + "-" + start_ticks(backend.pid());
    const std::string planted = tmp + "/vellumix-" + tag;
    // The attacker got there first.
    ASSERT_TRUE(eventually([&] { return test::exists(planted + "/marker"); })) << planted;
    ASSERT_TRUE(backend.write(kHelloPs));
    backend.close_input();
    const int status = backend.wait();
    EXPECT_EQ(status, 0) << logged_after("[ERROR] failed");
    const std::string pdf = output_file();
    if (status == 0 && info(pdf).size > 0) ++made;
    EXPECT_NE(pdf_text(pdf).find("Hello vellumix"), std::string::npos);
    // The job's own directory carried its tag too, under a name of its own.
    const std::string used = logged_after("[DEBUG] TMPDIR set for GhostScript: ");
    EXPECT_EQ(used.rfind(planted + "-", 0), 0u) << used;
    EXPECT_FALSE(test::exists(used)) << used;
    EXPECT_EQ(info(planted).uid, p_bob().uid);
    EXPECT_EQ(test::directory_entries(planted), std::vector<std::string>{"marker"});
  }
  EXPECT_EQ(made, kJobs);
}

// Anyone can send a job as root, which is never converted: it must not
// cost root a file either (with "Out ${HOME}/Desktop", root's own
// Desktop/report.pdf for a job titled "report").
TEST_F(AttackJobTest, JobOfRootRemovesNothing) {
  if (!as_root()) GTEST_SKIP() << "needs root: only then is the root account's identity taken on";
  test::write_file(base_ / "passwd", test::read_file(base_ / "passwd") + "root:x:0:0::" + base_.path() + ":/bin/sh\n");
  const std::string roots = base_ / "out/root";
  test::make_dirs(roots);
  test::write_file(roots + "/Memo.pdf", "root's own\n");
  const test::ProcessResult r = run("root", "Memo", kUntitledPs);
  EXPECT_EQ(r.exit_status, 5);
  EXPECT_EQ(test::read_file(roots + "/Memo.pdf"), "root's own\n");
}

}  // namespace
}  // namespace vellumix::e2e
