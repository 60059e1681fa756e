// What the conversion's commands, running on an untrusted document, can
// reach: never a file that a link at the output name points to, never the
// scheduler's status channel or descriptors, and nothing of them outlives
// the job.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/status_lines.h"
#include "e2e/job_fixture.h"
#include "e2e/leftovers.h"
#include "e2e/running_backend.h"

namespace vellumix::e2e {
namespace {

using IsolationJobTest = JobTest;

// Another local user keeps renaming a symbolic link onto the output name
// in the shared anonymous directory while jobs run, aiming at a file of the
// job's account: the file keeps its content and its mode.
TEST_F(IsolationJobTest, LinkRacedOntoTheOutputNameIsNeverFollowed) {
  const std::string anon_dir = base_ / "anon";
  test::make_dirs(anon_dir);
  ::chmod(anon_dir.c_str(), 0777);
  set("AnonUmask", "0");  // the job's file would be 0666
  const std::string victim_dir = base_ / "victim";
  const std::string victim = victim_dir + "/profile";
  test::make_dirs(victim_dir);
  test::write_file(victim, "secret\n");
  EXPECT_EQ(::chown(victim_dir.c_str(), anon().uid, anon().gid), 0);
  EXPECT_EQ(::chown(victim.c_str(), anon().uid, anon().gid), 0);
  ::chmod(victim.c_str(), 0600);

  const std::string output = anon_dir + "/Memo.pdf";
  const pid_t attacker = ::fork();
  ASSERT_GE(attacker, 0);
  if (attacker == 0) {
    if (as_root() && (::setgid(p_bob().gid) != 0 || ::setuid(p_bob().uid) != 0)) _exit(1);
    const std::string link = anon_dir + "/.link-" + std::to_string(::getpid());
    for (;;) {
      (void)!::symlink(victim.c_str(), link.c_str());
      ::rename(link.c_str(), output.c_str());
    }
  }
  for (int job = 0; job < 12; ++job) {
    const test::ProcessResult r = run("nobodyvx", "Memo", kUntitledPs, false, std::to_string(100 + job));
    EXPECT_TRUE(r.exit_status == 0 || r.exit_status == 5) << r.exit_status;
  }
  ::kill(attacker, SIGKILL);
  ::waitpid(attacker, nullptr, 0);

  const std::string content = test::read_file(victim);
  EXPECT_TRUE(content == "secret\n") << "written through the link: " << content.substr(0, 40);
  const FileInfo v = info(victim);
  EXPECT_EQ(v.mode, 0600);
  EXPECT_EQ(v.uid, anon().uid);
}

// The document writes status lines of the scheduler to Ghostscript's
// standard error and output, and the converter tries the scheduler's
// descriptors 3 and 4: all of it ends in the job log, none of it on the
// backend's standard error or output or on those descriptors.
TEST_F(IsolationJobTest, CommandsCannotSpeakToTheScheduler) {
  const std::string record = base_ / "tmp/descriptors";
  set("GhostScript", script("gs-wrapper",
                            "#!/bin/sh\n"
                            "for fd in 3 4; do [ -e /proc/$$/fd/$fd ] && echo \"descriptor $fd open\" >> '" +
                                record + "'; done\n"
                                "(echo 'STATE: +through-3' >&3) 2>/dev/null\n"
                                "(echo 'STATE: +through-4' >&4) 2>/dev/null\n"
                                "printf '%5000s\\n' '' | tr ' ' x\n"
                                "exec /usr/bin/gs \"$@\"\n"));
  const std::string document =
      "%!PS-Adobe-3.0\n%%Title: Forged\n"
      "(%stderr) (w) file dup (STATE: +forged-state\\nPPD: DefaultLabel=2\\nATTR: job-forged=1\\n) writestring "
      "flushfile\n"
      "(%stdout) (w) file dup (STATE: +forged-stdout\\n) writestring flushfile\n"
      "/Helvetica findfont 24 scalefont setfont 72 720 moveto (Forged) show showpage\n%%EOF\n";

  // Started as the scheduler starts a backend: with its back and side
  // channels open as 3 and 4.
  test::ProcessSpec spec = job_spec("bob", "Forged");
  const std::string fd3 = base_ / "tmp/fd3", fd4 = base_ / "tmp/fd4";
  test::write_file(fd3, "");
  test::write_file(fd4, "");
  std::vector<std::string> argv = {"sh", "-c", "exec 3>>\"$1\" 4>>\"$2\"; shift 2; exec \"$@\"", "sh", fd3, fd4,
                                   VELLUMIX_TEST_BACKEND};
  argv.insert(argv.end(), spec.argv.begin() + 1, spec.argv.end());
  spec.argv = argv;
  spec.program = "/bin/sh";
  spec.stdin_data = document;
  const test::ProcessResult r = test::run_process(spec);

  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(test::without_progress(r.err), "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test::read_file(fd3), "");
  EXPECT_EQ(test::read_file(fd4), "");
  EXPECT_EQ(test::read_file(record), "");
  for (const char* line : {"[DEBUG] STATE: +forged-state", "[DEBUG] PPD: DefaultLabel=2",
                           "[DEBUG] ATTR: job-forged=1", "[DEBUG] STATE: +forged-stdout"}) {
    EXPECT_TRUE(logged(line)) << line;
  }
  // A long line is cut where the log cuts every message.
  EXPECT_TRUE(logged("[DEBUG] " + std::string(4095, 'x')));
  EXPECT_TRUE(logged("[STATUS] PDF creation successfully finished"));
}

// What a conversion leaves running, a background process or a converter
// whose shell the account killed, ends with the job.
TEST_F(IsolationJobTest, NothingOfTheConversionOutlivesTheJob) {
  const std::string group_file = base_ / "tmp/group";
  const std::string leave = "sleep 600 </dev/null >/dev/null 2>&1 &\ncut -d' ' -f5 /proc/$$/stat > '" + group_file +
                            "'\n";
  struct Case {
    const char* what;
    std::string converter;
    int status;
  };
  const Case cases[] = {
      {"left in the background", "#!/bin/sh\n/usr/bin/gs \"$@\" || exit\n" + leave, 0},
      {"shell killed", "#!/bin/sh\n" + leave + "kill -KILL $$\n", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_job();
    ::unlink(group_file.c_str());
    set("GhostScript", script("converter", c.converter));
    const test::ProcessResult r = run("bob", "Memo", kUntitledPs);
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    const pid_t group = converter_group(group_file);
    ASSERT_NE(group, 0);
    // Gone by the time the job has ended, not some time after.
    EXPECT_EQ(live_members(group), 0);
    ::kill(-group, SIGKILL);
  }
}

}  // namespace
}  // namespace vellumix::e2e
