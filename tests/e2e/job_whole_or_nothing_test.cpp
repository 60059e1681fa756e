// A job's PDF appears under its name only when it is whole. A job that
// fails, is cancelled, runs over its output limit or is killed leaves the
// older PDF of that name byte for byte as it was, and nothing of its own:
// no private output file, no temporary directory, no spool file (what a
// killed job leaves, the next job removes). Each failure names its cause.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "common/pdf_pages.h"
#include "common/status_lines.h"
#include "e2e/job_fixture.h"
#include "e2e/leftovers.h"
#include "e2e/running_backend.h"
#include "e2e/small_tmpfs.h"
#include "base/process_tag.h"
#include "base/unique_fd.h"

namespace vellumix::e2e {
namespace {

// Each page draws a 4096x4096 image from one 64 KiB string: a few bytes of
// PostScript that make Ghostscript write without end.
const char kAmplifyingPs[] =
    "%!PS-Adobe-3.0\n%%Title: Amplified\n/s 65536 string def\n"
    "1 1 100000 { pop gsave 612 792 scale 4096 4096 8 [4096 0 0 4096 0 0] {s} image grestore showpage } for\n"
    "%%EOF\n";

const char kErrorOnPageFourPs[] =
    "%!PS-Adobe-3.0\n%%Title: Memo\n/Helvetica findfont 20 scalefont setfont\n"
    "72 700 moveto (Page one) show showpage\n72 700 moveto (Page two) show showpage\n"
    "72 700 moveto (Page three) show showpage\n72 700 moveto (Page four) show nosuchoperator showpage\n"
    "%%EOF\n";

std::string pages_postscript(int pages, const std::string& title) {
  std::string ps = "%!PS-Adobe-3.0\n%%Title: " + title + "\n/Helvetica findfont 10 scalefont setfont\n";
  for (int page = 1; page <= pages; ++page) {
    for (int line = 0; line < 40; ++line) {
      ps += "72 " + std::to_string(740 - line * 16) + " moveto (Page " + std::to_string(page) + " line " +
            std::to_string(line) + " of a long memo) show\n";
    }
    ps += "showpage\n";
  }
  return ps + "%%EOF\n";
}

// Names in dir that start with prefix.
std::vector<std::string> entries_starting(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names = test::directory_entries(dir);
  std::erase_if(names, [&](const std::string& n) { return n.rfind(prefix, 0) != 0; });
  return names;
}

// "DEV:INO" of the file at path, as the probe of file calls records it.
std::string inode_text(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "(none)";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

class WholeOrNothingTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    older_ = pdf_of(kHelloPs);
  }

  std::string out_dir() const { return base_ / "out/bob"; }
  std::string out() const { return out_dir() + "/Memo.pdf"; }

  // bob's directory with an older, whole Memo.pdf in it.
  void older_pdf() {
    test::make_dirs(out_dir());
    EXPECT_EQ(::chown(out_dir().c_str(), bob().uid, bob().gid), 0);
    ::chmod(out_dir().c_str(), 0700);
    test::write_file(out(), older_);
    EXPECT_EQ(::chown(out().c_str(), bob().uid, bob().gid), 0);
  }

  // The older PDF is there as it was, and nothing else of any job.
  void expect_only_the_older_pdf() {
    EXPECT_EQ(test::read_file(out()), older_);
    EXPECT_EQ(test::directory_entries(out_dir()), std::vector<std::string>{"Memo.pdf"});
    expect_no_job_files();
  }
  void expect_no_job_files() {
    EXPECT_EQ(entries_starting(base_ / "tmp", "vellumix-"), std::vector<std::string>{});
    EXPECT_EQ(spool_files(base_ / "spool"), std::vector<std::string>{});
  }

  // The job's converter: shell text run with the output file as $2.
  void converter(const std::string& text) {
    set("GSCall", "%s %s %s %s");
    set("GhostScript", script("converter", "#!/bin/sh\n" + text + "\n"));
  }
  // A converter that runs first, leaves a temporary file and then waits
  // with a child of its own, once it has written its process group to
  // group_file.
  void held_converter(const std::string& group_file, const std::string& first = "") {
    converter(first + "echo scratch > \"$TMPDIR/gs_scratch\"\nsleep 600 &\ncut -d' ' -f5 /proc/$$/stat > '" +
              group_file + ".new'\nmv '" + group_file + ".new' '" + group_file + "'\nwait");
  }
  // Starts the job and returns its converter's process group once the
  // converter waits (0 when it never came that far).
  pid_t start_held_job(RunningBackend& backend, const std::string& group_file) {
    pid_t group = 0;
    if (!backend.started() || !backend.write(kUntitledPs)) return 0;
    backend.close_input();
    if (!eventually([&] { return (group = converter_group(group_file)) != 0; })) return 0;
    return group;
  }

  // Preloads what makes every O_TMPFILE open fail, as on NFS.
  void refuse_unnamed_files(test::ProcessSpec& spec) const {
    spec.env["LD_PRELOAD"] = spec.env["LD_PRELOAD"] + ":" + VELLUMIX_REFUSE_TMPFILE;
  }
  // Preloads the probe of flushes and renames, which records them in
  // calls() (any process of the job may append to it).
  void record_calls(test::ProcessSpec& spec) const {
    spec.env["LD_PRELOAD"] = spec.env["LD_PRELOAD"] + ":" + VELLUMIX_FILE_CALL_PROBE;
    spec.env["VELLUMIX_PROBE_RECORD"] = calls();
    test::write_file(calls(), "");
    ::chmod(calls().c_str(), 0666);
  }
  std::string calls() const { return base_ / "tmp/calls"; }
  // A fresh job of bob's over an older Memo.pdf, its calls recorded, with
  // an unnamed private file or (refused) a named one.
  test::ProcessSpec recorded_job_over_older_pdf(bool refused) {
    fresh_job();
    older_pdf();
    test::ProcessSpec spec = job_spec("bob", "Memo");
    if (refused) refuse_unnamed_files(spec);
    record_calls(spec);
    return spec;
  }
  Lines recorded_calls() const {
    Lines lines;
    std::istringstream text(test::read_file(calls()));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  std::string older_;
};

TEST_F(WholeOrNothingTest, FailedJobsKeepTheOlderPdfAndNameTheCause) {
  const std::string three_pages = pdf_of(pages_postscript(3, "Memo"));
  struct Case {
    const char* what;
    std::string converter;  // empty: real Ghostscript
    std::string document;
    bool in_file;
    std::string options;
    std::string max_bytes;  // empty: the default
    const char* reason;
    const char* line;  // shows the fault happened
  };
  const Case cases[] = {
      {"PostScript error on page four", "", kErrorOnPageFourPs, false, "", "",
       "Ghostscript failed: PostScript error in the document",
       "[ERROR] ghostscript stopped at a PostScript error: undefined in nosuchoperator"},
      {"page range past the end", "", three_pages, true, "page-ranges=9-12", "",
       "page-ranges 9-12 selects no page of this 3-page document", "[ERROR] page options select no page of 3"},
      // Whichever comes first: the watch, or the file-size limit on one
      // of Ghostscript's temporary files.
      {"output limit, amplifying document", "", kAmplifyingPs, false, "", "1M", "job output limit of 1 MiB reached",
       "[STATUS] PDF creation failed"},
      // Each file far below the limit: only the total tells.
      {"output limit, many temporary files",
       "i=0; while [ $i -lt 40 ]; do head -c 65536 /dev/zero > \"$TMPDIR/part$i\"; i=$((i+1)); done; sleep 60", "",
       false, "", "1M", "job output limit of 1 MiB reached", "[ERROR] job output limit reached: 1 MiB"},
      // Faster than any watch: the file-size limit of the conversion.
      {"output limit, one file at once", "head -c 8388608 /dev/zero > \"$2\"", "", false, "", "1M",
       "job output limit of 1 MiB reached", "[STATUS] PDF creation failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_job();
    if (!c.converter.empty()) converter(c.converter);
    if (!c.max_bytes.empty()) set("MaxJobBytes", c.max_bytes);
    older_pdf();
    const std::string document = c.document.empty() ? std::string(kUntitledPs) : c.document;
    const test::ProcessResult r = run("bob", "Memo", document, c.in_file, "42", c.options);
    EXPECT_EQ(r.exit_status, 5);
    EXPECT_EQ(test::without_progress(r.err), std::string("ERROR: ") + c.reason + "\n");
    EXPECT_TRUE(logged(c.line)) << c.line;
    EXPECT_TRUE(logged("[STATUS] PDF creation failed"));
    expect_only_the_older_pdf();
  }
}

// A document with nothing to print (a filter that died before it sent a
// byte, or only blank lines) is no job's PDF: Ghostscript would make a
// blank page of it that replaces the older PDF.
TEST_F(WholeOrNothingTest, AnEmptyDocumentFailsAndKeepsTheOlderPdf) {
  struct Case {
    const char* what;
    std::string document;
  };
  const Case cases[] = {
      {"no byte", ""},
      {"blank lines", "\n\n\n"},
      {"white space of every kind", " \t\r\n\f\v\n  \n"},
      {"a control-D alone", "\x04"},
  };
  for (const Case& c : cases) {
    for (const bool in_file : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (in_file ? ", in a file" : ", on standard input"));
      fresh_job();
      older_pdf();
      const test::ProcessResult r = run("bob", "Memo", c.document, in_file);
      EXPECT_EQ(r.exit_status, 5);
      EXPECT_EQ(test::without_progress(r.err), "ERROR: the document is empty\n");
      EXPECT_TRUE(logged("[ERROR] the document is empty"));
      EXPECT_FALSE(logged("[DEBUG] entering child process"));
      expect_only_the_older_pdf();
    }
  }
}

// Ghostscript's temporary files fill their file system: the job says so,
// and the full file system is left as empty as before.
TEST_F(WholeOrNothingTest, FullTemporaryDirectory) {
  if (auto why = cannot_mount()) GTEST_SKIP() << *why;
  SmallTmpfs full(base_ / "tmp", 512 * 1024);
  if (auto why = full.error()) GTEST_SKIP() << *why;
  ::chmod((base_ / "tmp").c_str(), 01777);
  set("MaxJobBytes", "0");
  older_pdf();
  const test::ProcessResult r = run("bob", "Memo", kAmplifyingPs);
  EXPECT_EQ(r.exit_status, 5);
  EXPECT_EQ(test::without_progress(r.err), "ERROR: no space left on the device of the temporary directory\n");
  EXPECT_TRUE(logged("[ERROR] ghostscript reported an error"));
  EXPECT_EQ(test::directory_entries(base_ / "tmp"), std::vector<std::string>{});
  expect_only_the_older_pdf();
}

// A file-size limit that the backend inherited (ulimit -f) is reported as
// such, below a larger job limit.
TEST_F(WholeOrNothingTest, InheritedFileSizeLimit) {
  converter("head -c 8388608 /dev/zero > \"$2\"");
  older_pdf();
  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 512 * 1024;
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
  const test::ProcessResult r = run("bob", "Memo", kUntitledPs);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(r.exit_status, 5);
  EXPECT_EQ(test::without_progress(r.err), "ERROR: file size limit of the backend reached\n");
  expect_only_the_older_pdf();
}

// Cancelled as the scheduler cancels (SIGTERM to the group, or to the
// backend alone), or killed outright: the conversion ends with the backend,
// the older PDF stays, and what a killed backend could not remove goes
// with the next job.
TEST_F(WholeOrNothingTest, CancelAndKillLeaveNothing) {
  struct Case {
    const char* what;
    int sig;
    bool group;
    bool named;  // the file system refuses unnamed files
    bool ignore_term;
  };
  const Case cases[] = {
      {"SIGTERM to the group", SIGTERM, true, false, false},
      {"SIGTERM to the backend, converter ignores it", SIGTERM, false, false, true},
      {"SIGTERM, named private file", SIGTERM, true, true, false},
      {"SIGKILL to the backend", SIGKILL, false, false, true},
      {"SIGKILL to the backend, named private file", SIGKILL, false, true, true},
  };
  const std::string group_file = base_ / "tmp/converter-group";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_job();
    ::unlink(group_file.c_str());
    // Writes into the output and the temporary directory, then waits.
    converter(std::string(c.ignore_term ? "trap '' TERM\n" : "") + "head -c 100000 /dev/zero > \"$2\"\n" +
              "echo scratch > \"$TMPDIR/gs_scratch\"\nsleep 600 &\n"
              "cut -d' ' -f5 /proc/$$/stat > '" + group_file + ".new'\nmv '" + group_file + ".new' '" + group_file +
              "'\nwait");
    older_pdf();
    test::ProcessSpec spec = job_spec("bob", "Memo");
    if (c.named) refuse_unnamed_files(spec);
    pid_t group = 0;
    {
      RunningBackend backend(spec);
      ASSERT_TRUE(backend.started());
      ASSERT_TRUE(backend.write(kUntitledPs));
      backend.close_input();
      ASSERT_TRUE(eventually([&] { return (group = converter_group(group_file)) != 0; }));
      EXPECT_GE(live_members(group), 2);
      // The job's own files are there while it runs.
      EXPECT_EQ(entries_starting(base_ / "tmp", "vellumix-").size(), 1u);
      EXPECT_EQ(entries_starting(out_dir(), ".#vellumix-").size(), c.named ? 1u : 0u);
      if (c.group) {
        backend.signal_group(c.sig);
      } else {
        backend.signal(c.sig);
      }
      EXPECT_EQ(backend.wait(), c.sig == SIGKILL ? 128 + SIGKILL : 5);
    }
    // Nothing of the conversion runs on: a cancelled backend has waited for
    // it, a killed one takes it along (which takes a moment).
    if (c.sig == SIGTERM) {
      EXPECT_EQ(live_members(group), 0);
    }
    EXPECT_TRUE(eventually([&] { return live_members(group) == 0; }));
    if (live_members(group) > 0) ::kill(-group, SIGKILL);
    EXPECT_EQ(test::read_file(out()), older_);
    if (c.sig == SIGTERM) {
      expect_only_the_older_pdf();
      EXPECT_TRUE(logged("[STATUS] job cancelled: 42"));
      continue;
    }
    // What the killed job left, the next one removes.
    EXPECT_EQ(entries_starting(base_ / "tmp", "vellumix-").size(), 1u);
    EXPECT_EQ(spool_files(base_ / "spool").size(), 1u);
    EXPECT_EQ(entries_starting(out_dir(), ".#vellumix-").size(), c.named ? 1u : 0u);
    set("GhostScript", "/usr/bin/gs");
    unset("GSCall");
    const test::ProcessResult r = run("bob", "Next", kUntitledPs);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    expect_no_job_files();
    EXPECT_EQ(test::read_file(out()), older_);
    std::vector<std::string> left = test::directory_entries(out_dir());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Memo.pdf", "Next.pdf"}));
  }
}

// A job that starts while another runs leaves the running job's files
// alone: they name a process that still runs.
TEST_F(WholeOrNothingTest, AStartingJobLeavesARunningJobsFilesAlone) {
  const std::string group_file = base_ / "tmp/converter-group";
  held_converter(group_file);
  older_pdf();
  test::ProcessSpec spec = job_spec("bob", "Memo");
  refuse_unnamed_files(spec);
  RunningBackend running(spec);
  const pid_t group = start_held_job(running, group_file);
  ASSERT_NE(group, 0);
  const std::vector<std::string> temp = entries_starting(base_ / "tmp", "vellumix-");
  const std::vector<std::string> spooled = spool_files(base_ / "spool");
  const std::vector<std::string> private_file = entries_starting(out_dir(), ".#vellumix-");
  ASSERT_EQ(temp.size(), 1u);
  ASSERT_EQ(spooled.size(), 1u);
  ASSERT_EQ(private_file.size(), 1u);

  set("GhostScript", "/usr/bin/gs");
  unset("GSCall");
  const test::ProcessResult r = run("bob", "Next", kUntitledPs);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(entries_starting(base_ / "tmp", "vellumix-"), temp);
  EXPECT_EQ(test::read_file(base_ / ("tmp/" + temp[0] + "/gs_scratch")), "scratch\n");
  EXPECT_EQ(spool_files(base_ / "spool"), spooled);
  EXPECT_EQ(entries_starting(out_dir(), ".#vellumix-"), private_file);

  running.signal_group(SIGTERM);
  EXPECT_EQ(running.wait(), 5);
  EXPECT_EQ(live_members(group), 0);
  EXPECT_EQ(test::read_file(out()), older_);
  expect_no_job_files();
  EXPECT_EQ(entries_starting(out_dir(), ".#vellumix-"), std::vector<std::string>{});
}

// Only a job that died costs the next jobs a sweep: a job after jobs that
// all ended reads neither the output nor the temporary directory. What a
// killed job of bob's left goes: its spool file and temporary directory
// with the next job of anyone, its private output with bob's next job.
// A link planted at a dead job's private name is left as it is.
TEST_F(WholeOrNothingTest, OnlyAJobThatDiedCostsASweep) {
  {
    test::ProcessSpec spec = recorded_job_over_older_pdf(false);
    spec.stdin_data = kUntitledPs;
    const std::string out_inode = inode_text(out_dir());
    const std::string tmp_inode = inode_text(base_ / "tmp");
    ASSERT_EQ(test::run_process(spec).exit_status, 0);
    const Lines calls = recorded_calls();
    // The probe sees directory reads: the spool directory's.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "read-dir " + inode_text(base_ / "spool")), calls.end());
    for (const std::string& dir : {out_inode, tmp_inode}) {
      EXPECT_EQ(std::find(calls.begin(), calls.end(), "read-dir " + dir), calls.end()) << dir;
    }
  }

  const std::string memo = test::read_file(out());
  // bob's job killed with its named private file and its temporary files.
  const std::string group_file = base_ / "tmp/converter-group";
  held_converter(group_file, "trap '' TERM\nhead -c 100000 /dev/zero > \"$2\"\n");
  test::ProcessSpec spec = job_spec("bob", "Memo");
  refuse_unnamed_files(spec);
  {
    RunningBackend backend(spec);
    const pid_t group = start_held_job(backend, group_file);
    ASSERT_NE(group, 0);
    backend.signal(SIGKILL);
    EXPECT_EQ(backend.wait(), 128 + SIGKILL);
    EXPECT_TRUE(eventually([&] { return live_members(group) == 0; }));
  }
  const std::vector<std::string> dead_output = entries_starting(out_dir(), ".#vellumix-");
  ASSERT_EQ(dead_output.size(), 1u);
  ASSERT_EQ(entries_starting(base_ / "tmp", "vellumix-").size(), 1u);
  ASSERT_EQ(spool_files(base_ / "spool").size(), 1u);
  // A dead job's private name, planted as a link to a file of bob's.
  const std::string victim = base_ / "home/bob/keep";
  test::write_file(victim, "bob's own");
  const std::string planted = out_dir() + "/.#vellumix-2147483646-1";
  ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
  ASSERT_EQ(::lchown(planted.c_str(), bob().uid, bob().gid), 0);

  set("GhostScript", "/usr/bin/gs");
  unset("GSCall");
  // As a normal user every account has the test's own ids, and so one
  // mark: another account's job is then bob's.
  if (as_root()) {
    EXPECT_EQ(run("many", "Other", kUntitledPs).exit_status, 0);
    EXPECT_EQ(spool_files(base_ / "spool"), std::vector<std::string>{});
    EXPECT_EQ(entries_starting(base_ / "tmp", "vellumix-"), std::vector<std::string>{});
    EXPECT_EQ(entries_starting(out_dir(), ".#vellumix-").size(), 2u);
  }

  EXPECT_EQ(run("bob", "Next", kUntitledPs).exit_status, 0);
  EXPECT_EQ(spool_files(base_ / "spool"), std::vector<std::string>{});
  EXPECT_EQ(entries_starting(base_ / "tmp", "vellumix-"), std::vector<std::string>{});
  EXPECT_EQ(entries_starting(out_dir(), ".#vellumix-"), std::vector<std::string>{".#vellumix-2147483646-1"});
  struct stat st;
  EXPECT_EQ(::lstat(planted.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(test::read_file(victim), "bob's own");
  EXPECT_EQ(test::read_file(out()), memo);
}

// While a long job runs, its name holds the older whole PDF, and then the
// new whole one: never a part of either.
TEST_F(WholeOrNothingTest, TheNameNeverHoldsAPartialPdf) {
  older_pdf();
  RunningBackend backend(job_spec("bob", "Memo"));
  ASSERT_TRUE(backend.started());
  ASSERT_TRUE(backend.write(pages_postscript(400, "Memo")));
  backend.close_input();
  std::set<std::string> seen;
  int polls_while_converting = 0;
  while (live_members(backend.pid()) > 0) {
    if (test::exists(out())) seen.insert(test::read_file(out()));
    if (!entries_starting(base_ / "tmp", "vellumix-").empty()) ++polls_while_converting;
  }
  EXPECT_EQ(backend.wait(), 0);
  // The conversion was watched while it wrote.
  EXPECT_GT(polls_while_converting, 10);
  const std::string made = test::read_file(out());
  EXPECT_NE(made, older_);
  EXPECT_NE(pdf_text(out()).find("Page 400 line 39"), std::string::npos);
  seen.erase(older_);
  seen.erase(made);
  EXPECT_EQ(seen.size(), 0u) << "a partial file stood under the name";
  EXPECT_EQ(test::directory_entries(out_dir()), std::vector<std::string>{"Memo.pdf"});
  expect_no_job_files();
}

// Where the file system refuses unnamed files, the private file has a name
// of its own until the PDF is whole; the result is the same.
TEST_F(WholeOrNothingTest, NamedPrivateFileWhereUnnamedFilesAreRefused) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "unnamed");
    fresh_job();
    older_pdf();
    test::ProcessSpec spec = job_spec("bob", "Memo");
    if (refused) refuse_unnamed_files(spec);
    spec.stdin_data = pages_postscript(2, "Memo");
    const test::ProcessResult r = test::run_process(spec);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string created = logged_after("[DEBUG] private output file created: ");
    EXPECT_EQ(created.rfind(refused ? ".#vellumix-" : "(unnamed) .#vellumix-", 0), 0u) << created;
    EXPECT_NE(pdf_text(out()).find("Page 2 line 0"), std::string::npos);
    EXPECT_EQ(info(out()).mode, 0600);
    EXPECT_EQ(info(out()).uid, bob().uid);
    EXPECT_EQ(test::directory_entries(out_dir()), std::vector<std::string>{"Memo.pdf"});
    expect_no_job_files();
  }
}

// The whole PDF reaches the disk before it takes the name, and the name
// before the job reports it: a flush of the file, the rename, a flush of
// the directory, in this order.
// Once each, also when the page options rewrote the PDF first.
TEST_F(WholeOrNothingTest, ThePdfAndThenItsNameAreFlushed) {
  const std::string three_pages = pdf_of(pages_postscript(3, "Memo"));
  for (const bool paged : {false, true}) {
    for (const bool refused : {false, true}) {
      SCOPED_TRACE(std::string(refused ? "named private file" : "unnamed private file") + (paged ? ", page-ranges" : ""));
      test::ProcessSpec spec = recorded_job_over_older_pdf(refused);
      spec.stdin_data = paged ? three_pages : pdf_of(kHelloPs);
      if (paged) spec.argv.back() = "page-ranges=1-2";
      const test::ProcessResult r = test::run_process(spec);
      ASSERT_EQ(r.exit_status, 0) << r.err;
      if (paged) {
        EXPECT_EQ(test::pdf_pages(out()), 2) << "the page options did not run";
      }
      const std::string file = inode_text(out());
      const Lines calls = recorded_calls();
      const auto rename = std::find(calls.begin(), calls.end(), "rename " + file + " Memo.pdf");
      ASSERT_TRUE(rename != calls.end()) << "the PDF was never renamed to its name";
      EXPECT_EQ(std::count(calls.begin(), rename, "fsync " + file), 1) << "the PDF was not flushed once before the rename";
      EXPECT_EQ(std::count(rename, calls.end(), "fsync " + file), 0);
      EXPECT_EQ(std::count(rename, calls.end(), "fsync " + inode_text(out_dir())), 1)
          << "the directory was not flushed once after the rename";
    }
  }
}

// A disk that fails the rename at the last moment: the job fails and says
// why, and the older PDF stays under its name byte for byte.
TEST_F(WholeOrNothingTest, AFailedRenameKeepsTheOlderPdf) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "named private file" : "unnamed private file");
    test::ProcessSpec spec = recorded_job_over_older_pdf(refused);
    spec.env["VELLUMIX_PROBE_FAIL_RENAME"] = "Memo.pdf";
    spec.stdin_data = pages_postscript(2, "Memo");
    const test::ProcessResult r = test::run_process(spec);
    EXPECT_EQ(r.exit_status, 5);
    // The rename was tried, on a whole PDF.
    const Lines calls = recorded_calls();
    EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                           [](const std::string& line) { return line.ends_with(" Memo.pdf"); }),
              calls.end());
    EXPECT_EQ(test::without_progress(r.err), "ERROR: the finished PDF could not be given its name: Input/output error\n");
    expect_only_the_older_pdf();
    EXPECT_EQ(info(out()).uid, bob().uid);
  }
}

// Where unnamed files are refused, the private file's name is one the
// account could plant a link at before the job makes it: the link, of
// either kind, is never written through and never becomes the output's
// name.
TEST_F(WholeOrNothingTest, ALinkAtThePrivateNameIsNotFollowed) {
  enum class Planted { Nothing, SymbolicLink, HardLink };
  const std::string victim = base_ / "victim";
  const std::string document = pdf_of(kHelloPs);
  for (const Planted planted : {Planted::Nothing, Planted::SymbolicLink, Planted::HardLink}) {
    SCOPED_TRACE(planted == Planted::Nothing ? "nothing planted"
                 : planted == Planted::HardLink ? "hard link planted" : "symbolic link planted");
    fresh_job();
    older_pdf();
    test::write_file(victim, "keep me");
    ASSERT_EQ(::chown(victim.c_str(), bob().uid, bob().gid), 0);
    test::ProcessSpec spec = job_spec("bob", "Memo");
    refuse_unnamed_files(spec);
    const std::string ppd = base_ / "ppd-fifo";
    ASSERT_TRUE(ppd_from_fifo(spec, ppd));
    RunningBackend backend(spec);
    ASSERT_TRUE(backend.started());
    ASSERT_TRUE(backend.write(document));
    backend.close_input();
    // Held before it makes its files: the name it will use is known.
    UniqueFd ppd_writer = hold_at_fifo(ppd);
    ASSERT_TRUE(ppd_writer);
    const std::optional<unsigned long long> start = process_start_time(backend.pid());
    ASSERT_TRUE(start);
    const std::string name = ".#vellumix-" + std::to_string(backend.pid()) + "-" + std::to_string(*start);
    const std::string link = out_dir() + "/" + name;
    if (planted == Planted::SymbolicLink) {
      ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
      ASSERT_EQ(::lchown(link.c_str(), bob().uid, bob().gid), 0);
    } else if (planted == Planted::HardLink) {
      ASSERT_EQ(::link(victim.c_str(), link.c_str()), 0);
    }
    ppd_writer.reset();

    if (planted == Planted::Nothing) {
      // The name was the job's own.
      EXPECT_EQ(backend.wait(), 0);
      EXPECT_TRUE(logged("[DEBUG] private output file created: " + name));
      EXPECT_EQ(test::read_file(out()), document);
      continue;
    }
    EXPECT_EQ(backend.wait(), 5);
    EXPECT_TRUE(logged("[ERROR] failed to create output file: " + out()));
    EXPECT_EQ(test::read_file(victim), "keep me");
    EXPECT_FALSE(info(out()).is_link);
    EXPECT_EQ(test::read_file(out()), older_);
    EXPECT_NE(inode_text(out()), inode_text(victim)) << "the output's name is the victim";
    ::unlink(link.c_str());
    EXPECT_EQ(test::directory_entries(out_dir()), std::vector<std::string>{"Memo.pdf"});
    expect_no_job_files();
  }
}

// In the anonymous directory, which others may write when "AnonUmask"
// allows it, another user plants a file or a link at the job's output
// name: it stays as it is, the job fails and says why, and nothing of it
// is left there.
TEST_F(WholeOrNothingTest, OutputNamePlantedByAnotherUser) {
  if (!as_root()) GTEST_SKIP() << "needs root: the planted file must belong to another user";
  constexpr uid_t kOther = 4299;
  test::write_file(base_ / "victim", "keep me");
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "link" : "regular file");
    fresh_job();
    set("AnonUmask", "0");
    test::make_dirs(base_ / "anon");
    ::chmod((base_ / "anon").c_str(), 01777);
    const std::string planted = base_ / "anon/Memo.pdf";
    if (link) {
      ASSERT_EQ(::symlink((base_ / "victim").c_str(), planted.c_str()), 0);
    } else {
      test::write_file(planted, "planted");
    }
    ASSERT_EQ(::lchown(planted.c_str(), kOther, kOther), 0);
    const test::ProcessResult r = run("stranger", "Memo", kUntitledPs);
    EXPECT_EQ(r.exit_status, 5);
    EXPECT_EQ(test::without_progress(r.err), "ERROR: the output file name is taken by a file the account may not replace\n");
    EXPECT_TRUE(logged("[DEBUG] ghostscript succeeded"));
    const FileInfo now = info(planted);
    EXPECT_EQ(now.uid, kOther);
    EXPECT_EQ(now.is_link, link);
    EXPECT_EQ(test::read_file(link ? base_ / "victim" : planted), link ? "keep me" : "planted");
    EXPECT_EQ(test::directory_entries(base_ / "anon"), std::vector<std::string>{"Memo.pdf"});
    expect_no_job_files();
  }
}

// A level of the output path swapped for a link after the directories were
// walked and before the output is made: the output goes where the walk
// went, never through the link.
TEST_F(WholeOrNothingTest, DirectorySwappedForALinkAfterTheWalk) {
  set("Out", "${HOME}/pdfs");
  const std::string victim = base_ / "victim";
  test::make_dirs(victim);
  ::chmod(victim.c_str(), 0777);
  RunningBackend backend(job_spec("bob", "Memo"));
  ASSERT_TRUE(backend.started());
  ASSERT_TRUE(backend.write("%!PS-Adobe-3.0\n%%Title: Memo\n"));
  // The spool file exists once the walk is done; the document is still
  // coming, so the output is not made yet.
  ASSERT_TRUE(eventually([&] { return !spool_files(base_ / "spool").empty(); }));
  const std::string pdfs = base_ / "home/bob/pdfs";
  ASSERT_EQ(::rename(pdfs.c_str(), (pdfs + ".moved").c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), pdfs.c_str()), 0);
  ASSERT_TRUE(backend.write("/Helvetica findfont 24 scalefont setfont 72 720 moveto (Swapped) show showpage\n%%EOF\n"));
  backend.close_input();
  EXPECT_EQ(backend.wait(), 0);
  EXPECT_TRUE(info(pdfs).is_link);
  EXPECT_EQ(test::directory_entries(victim), std::vector<std::string>{});
  EXPECT_NE(pdf_text(pdfs + ".moved/Memo.pdf").find("Swapped"), std::string::npos);
  expect_no_job_files();
}

}  // namespace
}  // namespace vellumix::e2e
