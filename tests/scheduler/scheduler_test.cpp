// Jobs through a real CUPS scheduler: device discovery, the job's owner and
// directory, PostScript and PDF, job options, two printers with their own
// configuration files, and the scheduler's own verdict on every job.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/pdf_pages.h"
#include "common/test_helpers.h"
#include "e2e/job_fixture.h"
#include "scheduler/private_scheduler.h"
#include "scheduler/test_account.h"

namespace vellumix::scheduler {
namespace {

using e2e::info;
using e2e::pdf_text;

// VELLUMIX_SOURCE_DIR is a string literal given by the build, so it joins with the path at compile
// time and the tests can run from any folder.
const std::string kSample = VELLUMIX_SOURCE_DIR "/data/sample.ps";
// The name comes from the title inside the document, "Vellumix sample document", with its spaces
// turned into underscores. It does not come from the job title "sample.ps" that the tests pass to
// lp.
const std::string kSampleOutput = "Vellumix_sample_document.pdf";

// Reads the whole file and cuts it afterwards. A file shorter than n comes back whole, so a
// comparison with a longer header fails instead of throwing.
std::string head(const std::string& path, std::size_t n) { return test::read_file(path).substr(0, n); }

// Gives each test its own scheduler, two printers and two accounts. Tests go through submit or
// print, not through scheduler_->submit, because those record the job numbers that TearDown
// checks.
class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here also keeps the test body from running, but TearDown is still called.
    if (auto why = PrivateScheduler::unavailable()) GTEST_SKIP() << *why;
    // Ghostscript runs as the job's account, which must reach its spool
    // file and output directory: the tree is open to all, as /var is.
    open_work_tree(work_, {"out", "second", "spool", "log"});

    // The process id keeps apart the configuration files of test processes that share the
    // configuration directory. The same name is used in the file name and in the printer's URI,
    // which is how the second printer finds its file: vellumix:/sched-42 belongs to
    // vellumix-sched-42.conf.
    second_uri_name_ = "sched-" + std::to_string(::getpid());
    default_config_.emplace(test::test_config_dir() + "/vellumix.conf", work_tree_config(work_));
    second_config_.emplace(test::test_config_dir() + "/vellumix-" + second_uri_name_ + ".conf",
                           work_tree_config(work_, "second"));

    // The accounts must exist before any job is submitted in their names, since the owner of a job
    // decides the directory and the uid of its output.
    alice_.emplace("alice");
    bob_.emplace("bob");
    for (const TestAccount* account : {&*alice_, &*bob_}) {
      if (!account->ok()) VELLUMIX_CANNOT_RUN("cannot create a test account: " + account->error());
    }

    // The folder "cups" is left out of the open_work_tree call above because the scheduler creates
    // its base itself and accepts no foreign folder there.
    scheduler_.emplace(work_ / "cups");
    ASSERT_TRUE(scheduler_->started()) << scheduler_->start_error();
    ASSERT_EQ(scheduler_->add_printer("PDF", "vellumix:/"), "");
    // The second printer's PPD asks for the job number in front of titles.
    ASSERT_EQ(scheduler_->add_printer("Second", "vellumix:/" + second_uri_name_, {"Label=1"}), "");
  }

  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp skipped or failed, so the scheduler may never have
    // been made.
    if (!scheduler_ || !scheduler_->started()) return;
    // Every job has ended, and the scheduler lists each as completed.
    EXPECT_EQ(scheduler_->client({"lpstat", "-o"}).out, "");
    const std::vector<int> completed = scheduler_->completed_jobs();
    for (int job : jobs_) {
      EXPECT_NE(std::find(completed.begin(), completed.end(), job), completed.end()) << "job " << job;
    }
  }

  // Prints and waits for the end of the job; returns its number.
  int print(const std::string& printer, const std::string& user, const std::string& file = kSample,
            const std::string& title = "sample.ps", const std::vector<std::string>& options = {}) {
    // Goes through the fixture's submit, so the job is also recorded for TearDown.
    const int job = submit(printer, user, file, title, options);
    EXPECT_EQ(scheduler_->wait_for(job), "completed") << scheduler_->error_log();
    return job;
  }
  // Returns without waiting, which lets a test have several jobs under way at once. The checks
  // here and in print are EXPECT because the ASSERT macros work only in functions that return
  // void.
  int submit(const std::string& printer, const std::string& user, const std::string& file,
             const std::string& title = "sample.ps", const std::vector<std::string>& options = {}) {
    const int job = scheduler_->submit(printer, user, file, title, options);
    EXPECT_NE(job, 0) << "lp refused the job";
    jobs_.push_back(job);
    return job;
  }

  // The conversion command that the backend logged for an output file: the
  // first one after that file's name (the command names the file by its
  // descriptor).
  std::string command_for(const std::string& output) const {
    // The log is named after the printer, so this finds only commands of jobs sent to "PDF", not
    // those of "Second".
    return test::logged_command_for(work_ / "log/vellumix-PDF_log", output);
  }

  // Looks for the title and for the last page's footer, so a PDF that was cut off after its first
  // pages fails too.
  void expect_sample_pdf(const std::string& path) const {
    EXPECT_EQ(head(path, 5), "%PDF-") << path;
    const std::string text = pdf_text(path);
    EXPECT_NE(text.find("Vellumix sample document"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 3 of 3"), std::string::npos) << text;
  }

  // Members are destroyed in reverse order: the scheduler goes first, then the accounts and the
  // configuration files, and this tree last. Keep work_ at the top, since the scheduler's base,
  // spool and logs lie in it.
  test::TempDir work_;
  std::string second_uri_name_;
  // These are optional because they are made in SetUp, after the check for a usable scheduler. A
  // skipped test therefore creates no configuration file, account or process.
  std::optional<test::ConfigFile> default_config_;
  std::optional<test::ConfigFile> second_config_;
  std::optional<TestAccount> alice_;
  std::optional<TestAccount> bob_;
  std::optional<PrivateScheduler> scheduler_;
  std::vector<int> jobs_;
};

TEST_F(SchedulerTest, DiscoveryListsTheDefaultDeviceAndOnePerConfigurationFile) {
  if (::access("/usr/lib/cups/daemon/cups-deviced", X_OK) != 0)
    VELLUMIX_CANNOT_RUN("no cups-deviced (package cups): the scheduler cannot run discovery");
  // The default device has no name after the slash and is expected whatever files exist.
  std::set<std::string> expected = {"file vellumix:/"};
  DIR* dir = ::opendir(test::test_config_dir().c_str());
  ASSERT_NE(dir, nullptr);
  // The expected set is read from the directory instead of being fixed, so further configuration
  // files lying there do not break the comparison.
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // "vellumix-" has 9 characters and ".conf" has 5, so a name must be longer than 14 to have
    // anything between them. For vellumix-sched-42.conf, 22 characters long, substr(9, 8) gives
    // "sched-42".
    if (name.size() > 14 && name.rfind("vellumix-", 0) == 0 && name.ends_with(".conf"))
      expected.insert("file vellumix:/" + name.substr(9, name.size() - 14));
  }
  ::closedir(dir);
  // Makes sure the scan saw the fixture's own file; otherwise both sets could agree without
  // testing a named device.
  ASSERT_TRUE(expected.count("file vellumix:/" + second_uri_name_));

  const test::ProcessResult r = scheduler_->client({"lpinfo", "-v"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::set<std::string> listed;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // Devices reported by other backends of the machine are ignored.
    if (line.rfind("file vellumix:/", 0) == 0) listed.insert(line);
  }
  EXPECT_EQ(listed, expected) << r.out;
}

TEST_F(SchedulerTest, EachUsersJobLandsInTheirOwnDirectory) {
  for (const TestAccount* account : {&*alice_, &*bob_}) submit("PDF", account->name(), kSample);
  // Both jobs were submitted before the first wait, so the second account's job does not depend on
  // the first having been seen to end.
  for (int job : jobs_) EXPECT_EQ(scheduler_->wait_for(job), "completed") << scheduler_->error_log();
  for (const TestAccount* account : {&*alice_, &*bob_}) {
    SCOPED_TRACE(account->name());
    const std::string dir = work_ / ("out/" + account->name());
    const auto d = info(dir);
    EXPECT_EQ(d.uid, account->uid());
    EXPECT_EQ(d.mode, 0700u);
    const auto f = info(dir + "/" + kSampleOutput);
    // The checks below would only repeat the failure if the file is missing, so the test stops
    // here.
    ASSERT_TRUE(f.exists);
    EXPECT_EQ(f.uid, account->uid());
    EXPECT_EQ(f.mode, 0600u);
    expect_sample_pdf(dir + "/" + kSampleOutput);
  }
}

TEST_F(SchedulerTest, JobOfAUserWithoutAccountGoesToTheAnonymousDirectory) {
  const std::string user = "vx-no-such-user-" + std::to_string(::getpid());
  // The test means something only if the name is really unknown to the user database.
  ASSERT_EQ(::getpwnam(user.c_str()), nullptr) << user;
  print("PDF", user);
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string dir = work_ / "out/ANONYMOUS";
  EXPECT_EQ(info(dir).uid, nobody->pw_uid);
  // Writable by the anonymous account alone, readable by everyone.
  EXPECT_EQ(info(dir).mode, 0755u);
  EXPECT_EQ(info(dir + "/" + kSampleOutput).uid, nobody->pw_uid);
  EXPECT_EQ(info(dir + "/" + kSampleOutput).mode, 0644u);
  expect_sample_pdf(dir + "/" + kSampleOutput);
  // The unknown name must not get a directory of its own beside the anonymous one.
  EXPECT_FALSE(test::exists(work_ / ("out/" + user)));
}

TEST_F(SchedulerTest, PdfArrivesAsPdfAndIsCopiedWhilePostScriptIsConverted) {
  const std::string pdf = work_ / "tmp/input.pdf";
  ASSERT_TRUE(test::ps_file_to_pdf(kSample, pdf));

  // print waits for each job, so the log holds the PDF job's lines before those of the PostScript
  // job. The order checked in starts relies on this.
  print("PDF", alice_->name(), pdf, "Copied report.pdf");
  print("PDF", alice_->name(), kSample, "sample.ps");

  const std::string copied = work_ / ("out/" + alice_->name() + "/Copied_report.pdf");
  const std::string converted = work_ / ("out/" + alice_->name() + "/" + kSampleOutput);
  // Equal bytes show a plain copy; a PDF written anew by Ghostscript would hardly match its input.
  EXPECT_EQ(test::read_file(copied), test::read_file(pdf));
  // rfind with position 0 can match only at the start, so this asks whether the command begins
  // with "cp ".
  EXPECT_EQ(command_for(copied).rfind("cp ", 0), 0u) << command_for(copied);
  // What reached the backend, as it saw it: the PDF first, then the
  // PostScript document as sent, not a PDF made of it on the way.
  std::vector<std::string> starts;
  for (const std::string& line : test::log_messages(work_ / "log/vellumix-PDF_log")) {
    if (line.rfind("[DEBUG] found beginning of PDF code %PDF-", 0) == 0) starts.push_back("PDF");
    if (line.rfind("[DEBUG] found beginning of postscript code: %!PS-Adobe-3.0", 0) == 0) starts.push_back("PostScript");
  }
  EXPECT_EQ(starts, (std::vector<std::string>{"PDF", "PostScript"}));
  expect_sample_pdf(converted);
  EXPECT_EQ(command_for(converted).rfind("/usr/bin/gs ", 0), 0u) << command_for(converted);
}

TEST_F(SchedulerTest, JobOptionsTakeEffectExceptTheRefusedOnes) {
  struct Case {
    std::vector<std::string> options;
    std::string title;
    std::string file;  // "%d" stands for the job number
    std::string header;
    mode_t mode;
  };
  const std::string refused = work_ / "refused";
  // The sample yields the same file name unless an option changes it. With job 12, Label=1 gives
  // job_12-Vellumix_sample_document.pdf, and Truncate=8 keeps the first 8 characters, "Vellumix",
  // before the ending. TitlePref=1 takes lp's title instead of the document's.
  const Case cases[] = {
      {{}, "sample.ps", kSampleOutput, "%PDF-1.4", 0600},
      {{"Label=1"}, "sample.ps", "job_%d-" + kSampleOutput, "%PDF-1.4", 0600},
      {{"Label=2"}, "sample.ps", "Vellumix_sample_document-job_%d.pdf", "%PDF-1.4", 0600},
      {{"TitlePref=1"}, "Chosen Title", "Chosen_Title.pdf", "%PDF-1.4", 0600},
      {{"Truncate=8"}, "sample.ps", "Vellumix.pdf", "%PDF-1.4", 0600},
      {{"PDFVer=1.7"}, "sample.ps", kSampleOutput, "%PDF-1.7", 0600},
      // Only the administrator chooses modes and directories.
      {{"UserUMask=0"}, "sample.ps", kSampleOutput, "%PDF-1.4", 0600},
      {{"Out=" + refused + "/${USER}"}, "sample.ps", kSampleOutput, "%PDF-1.4", 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "no options" : c.options[0]);
    // Several cases expect the same file name, so a PDF left by the case before could make this
    // one pass.
    test::remove_tree(work_ / ("out/" + alice_->name()));
    const int job = print("PDF", alice_->name(), kSample, c.title, c.options);
    std::string name = c.file;
    if (const std::size_t at = name.find("%d"); at != std::string::npos) name.replace(at, 2, std::to_string(job));
    const std::string path = work_ / ("out/" + alice_->name() + "/" + name);
    ASSERT_TRUE(test::exists(path)) << path;
    // Eight bytes cover the header with its version, as in "%PDF-1.7".
    EXPECT_EQ(head(path, 8), c.header);
    EXPECT_EQ(info(path).mode, c.mode);
    EXPECT_FALSE(test::exists(refused));
  }
}

TEST_F(SchedulerTest, TwoPrintersWithTheirOwnConfigurationRunSideBySide) {
  // Both jobs are submitted before either is waited for, so the two printers can work at the same
  // time.
  const int first = submit("PDF", alice_->name(), kSample);
  const int second = submit("Second", alice_->name(), kSample);
  for (int job : {first, second}) EXPECT_EQ(scheduler_->wait_for(job), "completed") << scheduler_->error_log();

  expect_sample_pdf(work_ / ("out/" + alice_->name() + "/" + kSampleOutput));
  // The second printer's own file chose its directory, its PPD the label.
  const std::string labelled = "job_" + std::to_string(second) + "-" + kSampleOutput;
  expect_sample_pdf(work_ / ("second/" + alice_->name() + "/" + labelled));
  // Each PDF must be in its own printer's directory and absent from the other's, which would show
  // if the two configurations were mixed up.
  EXPECT_FALSE(test::exists(work_ / ("second/" + alice_->name() + "/" + kSampleOutput)));
  EXPECT_FALSE(test::exists(work_ / ("out/" + alice_->name() + "/" + labelled)));
  for (const char* printer : {"PDF", "Second"}) {
    const auto lines = test::log_messages(work_ / ("log/vellumix-" + std::string(printer) + "_log"));
    // Exactly one success line in each log shows that neither job was logged under the other
    // printer.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[STATUS] PDF creation successfully finished"), 1) << printer;
  }
}

}  // namespace
}  // namespace vellumix::scheduler
