// A job cancelled as the scheduler cancels it, with SIGTERM to the
// backend's process group, and with SIGTERM to the backend alone: while it
// reads its configuration, while it spools a document that is still
// arriving, and while its conversion runs.
// Every time the conversion ends with it, no copy of the document stays in
// the spool directory, the log says so, and the job ends with status 5; a
// converter that ignores SIGTERM ends all the same.
#include "e2e/job_fixture.h"
#include "e2e/leftovers.h"
#include "e2e/running_backend.h"
#include "base/unique_fd.h"

namespace vellumix::e2e {
namespace {

enum class Phase { Configuring, Spooling, Converting };
enum class Target { Group, BackendAlone };

class JobCancelTest : public JobTest {
 protected:
  std::string group_file() const { return base_ / "tmp/converter-group"; }
  void slow_converter(bool ignore_term) {
    set("GhostScript", script("slow-gs", slow_converter_script(group_file(), ignore_term)));
  }
  pid_t converter_group() const { return e2e::converter_group(group_file()); }
};

TEST_F(JobCancelTest, CancelledJobLeavesNoSpoolFileAndNoConversion) {
  struct Case {
    const char* name;
    Phase phase;
    Target target;
    bool converter_ignores_term = false;
  };
  const Case cases[] = {
      {"configuring, signal to the group", Phase::Configuring, Target::Group},
      {"configuring, signal to the backend alone", Phase::Configuring, Target::BackendAlone},
      {"spooling, signal to the group", Phase::Spooling, Target::Group},
      {"spooling, signal to the backend alone", Phase::Spooling, Target::BackendAlone},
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
    slow_converter(c.converter_ignores_term);
    test::ProcessSpec spec = job_spec("bob", "Cancelled");
    const std::string ppd = base_ / "ppd-fifo";
    ::unlink(ppd.c_str());
    ASSERT_EQ(::mkfifo(ppd.c_str(), 0644), 0);
    spec.env["PPD"] = ppd;
    RunningBackend backend(spec);
    ASSERT_TRUE(backend.started());

    // The start of the document; while it spools, the rest never comes.
    ASSERT_TRUE(backend.write("%!PS-Adobe-3.0\n%%Title: Cancelled\n"));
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
    if (group != 0) EXPECT_EQ(live_members(group), 0);
    // What a failure left running goes now, so it cannot outlive the test.
    if (group != 0 && live_members(group) > 0) ::kill(-group, SIGKILL);
    if (c.phase != Phase::Converting) EXPECT_EQ(converter_group(), 0) << "the conversion started";
    EXPECT_TRUE(logged("[STATUS] job cancelled: 42"));
    if (c.phase == Phase::Configuring) {
      EXPECT_EQ(spool_file(), "") << "a spool file was made";
    } else {
      EXPECT_TRUE(logged("[DEBUG] spoolfile unlinked: " + spool_file()));
    }
    for (const std::string& line : log()) EXPECT_EQ(line.find("PDF creation"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace vellumix::e2e
