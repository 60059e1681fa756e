// A job that never ends by itself ends at its time limits: the wall time
// of its conversion ("MaxJobSeconds") or the CPU time that all the
// conversion's processes use together ("MaxJobCPUSeconds"). The job fails
// with a reason that names the limit, nothing of its conversion runs on,
// the older PDF of its name stays as it was and nothing of the job is left.
// A post-processing command that runs past the limit ends too, and the PDF
// it was given stays, since the job had made it.
#include "common/status_lines.h"
#include "e2e/job_fixture.h"
#include "e2e/leftovers.h"

namespace vellumix::e2e {
namespace {

const char kEndlessPs[] = "%!PS\n{ 1 pop } loop\n";

class JobTimeLimitTest : public JobTest {
 protected:
  std::string out_dir() const { return base_ / "out/bob"; }
  std::string out() const { return out_dir() + "/Memo.pdf"; }
  std::string group_file() const { return base_ / "tmp/job-group"; }
  std::string started_marker() const { return base_ / "tmp/postprocessing-started"; }

  // A script that writes its process group (the conversion's) to
  // group_file, then runs body.
  std::string group_recording_script(const std::string& name, const std::string& body) {
    return script(name, "#!/bin/sh\ncut -d' ' -f5 /proc/$$/stat > '" + group_file() + "'\n" + body + "\n");
  }

  // bob's directory with an older, whole Memo.pdf in it.
  void older_pdf(const std::string& pdf) {
    test::make_dirs(out_dir());
    EXPECT_EQ(::chown(out_dir().c_str(), bob().uid, bob().gid), 0);
    test::write_file(out(), pdf);
    EXPECT_EQ(::chown(out().c_str(), bob().uid, bob().gid), 0);
  }

  void expect_no_job_files_but(const std::string& pdf) {
    EXPECT_EQ(test::read_file(out()) == pdf, true) << "the PDF under the job's name changed";
    EXPECT_EQ(test::directory_entries(out_dir()), std::vector<std::string>{"Memo.pdf"});
    std::vector<std::string> temp = test::directory_entries(base_ / "tmp");
    std::erase_if(temp, [](const std::string& n) { return n.rfind("vellumix-", 0) != 0; });
    EXPECT_EQ(temp, std::vector<std::string>{});
    EXPECT_EQ(spool_files(base_ / "spool"), std::vector<std::string>{});
  }
};

TEST_F(JobTimeLimitTest, AnEndlessConversionEndsAtItsLimit) {
  struct Case {
    const char* what;
    const char* wall;
    const char* cpu;
    // The GhostScript option's script: it execs real Ghostscript, or is a
    // converter of its own.
    std::string converter;
    const char* reason;
  };
  const Case cases[] = {
      {"endless PostScript, wall time", "2", "0", "exec /usr/bin/gs \"$@\"",
       "the job took longer than its time limit of 2 seconds"},
      {"endless PostScript, CPU time", "0", "1", "exec /usr/bin/gs \"$@\"",
       "the job used more than its CPU time limit of 1 second"},
      // Output more often than the watch's rounds: each must still come.
      {"a converter that writes all the time, wall time", "2", "0", "while :; do echo working; sleep 0.05; done",
       "the job took longer than its time limit of 2 seconds"},
      // Each process far below the limit: only the group's total tells.
      {"busy processes, CPU time of the group", "0", "2",
       "for i in 1 2 3 4; do ( while :; do :; done ) & done; wait",
       "the job used more than its CPU time limit of 2 seconds"},
  };
  const std::string older = pdf_of(kHelloPs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_job();
    test::remove_tree(group_file());
    set("MaxJobSeconds", c.wall);
    set("MaxJobCPUSeconds", c.cpu);
    set("GhostScript", group_recording_script("converter", c.converter));
    older_pdf(older);
    const test::ProcessResult r = run("bob", "Memo", kEndlessPs);
    EXPECT_EQ(r.exit_status, 5);
    EXPECT_EQ(test::without_progress(r.err), std::string("ERROR: ") + c.reason + "\n");
    EXPECT_TRUE(logged("[STATUS] PDF creation failed"));
    // The conversion ran, and none of its processes runs on.
    const pid_t group = converter_group(group_file());
    ASSERT_NE(group, 0) << "the converter never started";
    EXPECT_EQ(live_members(group), 0);
    if (live_members(group) > 0) ::kill(-group, SIGKILL);
    expect_no_job_files_but(older);
  }
}

TEST_F(JobTimeLimitTest, PostProcessingPastTheLimitKeepsThePdf) {
  set("MaxJobSeconds", "2");
  set("PostProcessing",
      group_recording_script("postprocessing", "touch '" + started_marker() + "'\nsleep 600 & wait"));
  older_pdf(pdf_of(kHelloPs));
  const test::ProcessResult r = run("bob", "Memo", kUntitledPs);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  ASSERT_TRUE(test::exists(started_marker())) << "the post-processing command never ran";
  EXPECT_TRUE(logged("[ERROR] postprocessing ended: the job took longer than its time limit of 2 seconds"));
  const pid_t group = converter_group(group_file());
  ASSERT_NE(group, 0);
  EXPECT_EQ(live_members(group), 0);
  if (live_members(group) > 0) ::kill(-group, SIGKILL);
  EXPECT_NE(pdf_text(out()).find("Untitled text"), std::string::npos) << "the job's PDF is not under its name";
  expect_no_job_files_but(test::read_file(out()));
}

}  // namespace
}  // namespace vellumix::e2e
