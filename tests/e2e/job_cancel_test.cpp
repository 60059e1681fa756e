// A job cancelled as the scheduler cancels it, with SIGTERM to the
// backend's process group, and with SIGTERM to the backend alone: while it
// spools a document that is still arriving, and while its conversion runs.
// Either way the conversion ends with it, no copy of the document stays in
// the spool directory, the log says so, and the job ends with status 5.
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "e2e/job_fixture.h"
#include "e2e/running_backend.h"

namespace vellumix::e2e {
namespace {

std::vector<std::string> spool_files(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (std::string(e->d_name).rfind("quirelet-", 0) == 0) names.push_back(e->d_name);
    }
    ::closedir(d);
  }
  return names;
}

// Processes of the group that have not ended (zombies count as ended: who
// reaps an orphan is not the backend's business).
int live_members(pid_t group) {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  while (const dirent* e = ::readdir(proc)) {
    if (std::atoi(e->d_name) <= 0) continue;
    const std::string stat = test::read_file("/proc/" + std::string(e->d_name) + "/stat");
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(stat.substr(paren + 1));
    char state = 0;
    long parent = 0, pgrp = 0;
    fields >> state >> parent >> pgrp;
    if (pgrp == group && state != 'Z' && state != 'X') ++count;
  }
  ::closedir(proc);
  return count;
}

enum class Phase { Spooling, Converting };
enum class Target { Group, BackendAlone };

class JobCancelTest : public JobTest {
 protected:
  // A converter that never finishes on its own: a shell with a child of its
  // own, which writes its process group to a file once both run.
  void slow_converter() {
    const std::string group_file = base_ / "tmp/converter-group";
    set("GhostScript", script("slow-gs", "#!/bin/sh\n"
                                         "sleep 600 &\n"
                                         "cut -d' ' -f5 /proc/$$/stat > '" + group_file + ".new'\n"
                                         "mv '" + group_file + ".new' '" + group_file + "'\n"
                                         "wait\n"));
  }
  pid_t converter_group() const {
    const std::string path = base_ / "tmp/converter-group";
    return test::exists(path) ? std::atoi(test::read_file(path).c_str()) : 0;
  }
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
    test::remove_tree(base_ / "tmp/converter-group");
    slow_converter();
    RunningBackend backend(job_spec("bob", "Cancelled"));
    ASSERT_TRUE(backend.started());

    // Only the start of the document: the rest never comes.
    ASSERT_TRUE(backend.write("%!PS-Adobe-3.0\n%%Title: Cancelled\n"));
    pid_t group = 0;
    if (c.phase == Phase::Spooling) {
      ASSERT_TRUE(eventually([&] { return !spool_files(base_ / "spool").empty(); }));
    } else {
      backend.write(std::string(kHelloPs).substr(15));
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
