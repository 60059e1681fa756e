// A job cancelled as the scheduler cancels it, with SIGTERM to the
// backend's process group, and with SIGTERM to the backend alone: while it
// spools a document that is still arriving, and while its conversion runs.
// Either way the conversion ends with it, no copy of the document stays in
// the spool directory, the log says so, and the job ends with status 5.
#include "e2e/job_fixture.h"
#include "e2e/leftovers.h"
#include "e2e/running_backend.h"

namespace vellumix::e2e {
namespace {

enum class Phase { Spooling, Converting };
enum class Target { Group, BackendAlone };

class JobCancelTest : public JobTest {
 protected:
  std::string group_file() const { return base_ / "tmp/converter-group"; }
  void slow_converter() { set("GhostScript", script("slow-gs", slow_converter_script(group_file()))); }
  pid_t converter_group() const { return e2e::converter_group(group_file()); }
};

TEST_F(JobCancelTest, CancelledJobLeavesNoSpoolFileAndNoConversion) {
  struct Case {
    const char* name;
    Phase phase;
    Target target;
  };
  const Case cases[] = {
      {"spooling, signal to the group", Phase::Spooling, Target::Group},
      {"spooling, signal to the backend alone", Phase::Spooling, Target::BackendAlone},
      {"converting, signal to the group", Phase::Converting, Target::Group},
      {"converting, signal to the backend alone", Phase::Converting, Target::BackendAlone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_job();
    test::remove_tree(group_file());
    slow_converter();
    RunningBackend backend(job_spec("bob", "Cancelled"));
    ASSERT_TRUE(backend.started());

    // The start of the document; while it spools, the rest never comes.
    ASSERT_TRUE(backend.write("%!PS-Adobe-3.0\n%%Title: Cancelled\n"));
    pid_t group = 0;
    if (c.phase == Phase::Spooling) {
      ASSERT_TRUE(eventually([&] { return !spool_files(base_ / "spool").empty(); }));
    } else {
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
    EXPECT_EQ(backend.wait(), 5);

    EXPECT_EQ(spool_files(base_ / "spool"), std::vector<std::string>{});
    if (group != 0) EXPECT_EQ(live_members(group), 0);
    if (c.phase == Phase::Spooling) EXPECT_EQ(converter_group(), 0) << "the conversion started";
    EXPECT_TRUE(logged("[STATUS] job cancelled: 42"));
    EXPECT_TRUE(logged("[DEBUG] spoolfile unlinked: " + spool_file()));
    for (const std::string& line : log()) EXPECT_EQ(line.find("PDF creation"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace vellumix::e2e
