// A job cancelled as the scheduler cancels it, with SIGTERM to the
// backend's process group, and with SIGTERM to the backend alone: while it
// reads its configuration, while it spools a document that is still
// arriving, and while its conversion runs.
// Every time the conversion ends with it, no copy of the document stays in
// the spool directory, the log says so, and the job ends with status 5.
// SIGTERM reaches the converter, whoever was signalled; a converter that
// ignores it (and is slow to end when killed) ends all the same, before the
// job does, and the backend reaps its conversion child itself.
#include <sys/prctl.h>
#include <sys/wait.h>

#include "e2e/job_fixture.h"
#include "e2e/leftovers.h"
#include "e2e/running_backend.h"
#include "base/unique_fd.h"

namespace vellumix::e2e {
namespace {

enum class Phase { Configuring, Spooling, Converting };
enum class Target { Group, BackendAlone };

// While it lives, the test is the parent of every process of a job whose
// own parent ended first: a conversion child that the backend left
// unreaped shows as a child of the test, where otherwise init would reap it
// unseen.
class InheritedProcesses {
 public:
  InheritedProcesses() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~InheritedProcesses() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  InheritedProcesses(const InheritedProcesses&) = delete;
  InheritedProcesses& operator=(const InheritedProcesses&) = delete;

  // pid is a child of the test, running or ended.
  static bool inherited(pid_t pid) {
    siginfo_t info = {};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
  }
};

class JobCancelTest : public JobTest {
 protected:
  std::string group_file() const { return base_ / "tmp/converter-group"; }
  std::string term_marker() const { return base_ / "tmp/converter-got-sigterm"; }
  void slow_converter(bool ignore_term) {
    set("GhostScript", script("slow-gs", slow_converter_script(group_file(), ignore_term, term_marker())));
  }
  pid_t converter_group() const { return e2e::converter_group(group_file()); }
};

TEST_F(JobCancelTest, CancelledJobLeavesNoSpoolFileAndNoConversion) {
  struct Case {
    const char* name;
    Phase phase;
    Target target;
    bool converter_ignores_term = false;
    // Cancelled before the document's first byte came: cancelled, not an
    // empty document.
    bool nothing_sent = false;
  };
  const Case cases[] = {
      {"configuring, signal to the group", Phase::Configuring, Target::Group},
      {"configuring, signal to the backend alone", Phase::Configuring, Target::BackendAlone},
      {"spooling, signal to the group", Phase::Spooling, Target::Group},
      {"spooling, signal to the backend alone", Phase::Spooling, Target::BackendAlone},
      {"spooling before the first byte, signal to the group", Phase::Spooling, Target::Group, false, true},
      {"spooling before the first byte, signal to the backend alone", Phase::Spooling, Target::BackendAlone, false,
       true},
      {"converting, signal to the group", Phase::Converting, Target::Group},
      {"converting, signal to the backend alone", Phase::Converting, Target::BackendAlone},
      {"converting, converter ignores SIGTERM, signal to the group", Phase::Converting, Target::Group, true},
      {"converting, converter ignores SIGTERM, signal to the backend alone", Phase::Converting, Target::BackendAlone,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_job();
    test::remove_tree(group_file());
    test::remove_tree(term_marker());
    slow_converter(c.converter_ignores_term);
    const InheritedProcesses inherited;
    test::ProcessSpec spec = job_spec("bob", "Cancelled");
    const std::string ppd = base_ / "ppd-fifo";
    ASSERT_TRUE(ppd_from_fifo(spec, ppd));
    RunningBackend backend(spec);
    ASSERT_TRUE(backend.started());

    // The start of the document; while it spools, the rest never comes.
    if (!c.nothing_sent) {
      ASSERT_TRUE(backend.write("%!PS-Adobe-3.0\n%%Title: Cancelled\n"));
    }
    UniqueFd ppd_writer = hold_at_fifo(ppd);
    ASSERT_TRUE(ppd_writer);
    if (c.phase != Phase::Configuring) ppd_writer.reset();
    pid_t group = 0;
    if (c.phase == Phase::Spooling) {
      ASSERT_TRUE(eventually([&] { return !spool_files(base_ / "spool").empty(); }));
    } else if (c.phase == Phase::Converting) {
      backend.write("/Helvetica findfont 24 scalefont setfont 72 720 moveto (Gone) show showpage\n%%EOF\n");
      backend.close_input();
      ASSERT_TRUE(eventually([&] { return (group = converter_group()) != 0; }));
      EXPECT_NE(group, backend.pid());
      EXPECT_GE(live_members(group), 3);  // the child, the shells, the converter's sleep
    }

    if (c.target == Target::Group) {
      backend.signal_group(SIGTERM);
    } else {
      backend.signal(SIGTERM);
    }
    // While it configures, libcups reads on after the interrupted read: the
    // job goes on once its PPD has ended, and must end before it spools.
    ppd_writer.reset();
    EXPECT_EQ(backend.wait(), 5);

    EXPECT_EQ(spool_files(base_ / "spool"), std::vector<std::string>{});
    if (group != 0) {
      EXPECT_EQ(live_members(group), 0);
      // The backend itself waited for its conversion child (whose id is the
      // group's).
      EXPECT_FALSE(InheritedProcesses::inherited(group)) << "the conversion child was left unreaped";
      // SIGTERM came to the converter first, whoever was signalled.
      if (!c.converter_ignores_term) {
        EXPECT_TRUE(test::exists(term_marker())) << "SIGTERM never reached the converter";
      }
    }
    // What a failure left running goes now, so it cannot outlive the test.
    if (group != 0 && live_members(group) > 0) ::kill(-group, SIGKILL);
    if (c.phase != Phase::Converting) {
      EXPECT_EQ(converter_group(), 0) << "the conversion started";
    }
    EXPECT_TRUE(logged("[STATUS] job cancelled: 42"));
    if (c.phase == Phase::Configuring) {
      EXPECT_EQ(spool_file(), "") << "a spool file was made";
    } else {
      EXPECT_TRUE(logged("[DEBUG] spoolfile unlinked: " + spool_file()));
    }
    for (const std::string& line : log()) {
      EXPECT_EQ(line.find("PDF creation"), std::string::npos) << line;
      EXPECT_EQ(line.find("the document is empty"), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace vellumix::e2e
