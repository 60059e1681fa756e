// Through a real CUPS scheduler: a job that ends without a PDF is shown as
// canceled, with the backend's reason as its message, and the printer
// stays ready for the next job. That message is public: it tells other
// users the kind of failure, never text of the document.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "common/test_helpers.h"
#include "scheduler/private_scheduler.h"
#include "scheduler/test_account.h"

namespace vellumix::scheduler {
namespace {

const std::string kSample = VELLUMIX_SOURCE_DIR "/data/sample.ps";
// Debian's pristine cupsd.conf, whatever an administrator changed in /etc/cups.
const std::string kStockConf = "/usr/share/cups/cupsd.conf.default";

TEST(FailedJobTest, JobWithoutPdfIsCanceledWithItsReason) {
  if (auto why = PrivateScheduler::unavailable()) GTEST_SKIP() << *why;
  test::TempDir work;
  ::chmod(work.path().c_str(), 0755);
  PrivateScheduler scheduler(work / "cups");
  ASSERT_TRUE(scheduler.started()) << scheduler.start_error();
  const std::string uri_name = "failure-" + std::to_string(::getpid());
  const std::string config = test::test_config_dir() + "/vellumix-" + uri_name + ".conf";
  // No anonymous account: a job of a user without an account is refused.
  test::write_file(config, "Out " + work / "out/${USER}" + "\nSpool " + work / "spool" + "\nLog " + work / "log" +
                               "\nAnonUser\n");
  ASSERT_EQ(scheduler.add_printer("PDF", "vellumix:/" + uri_name), "");

  const std::string user = "vxnosuch" + std::to_string(::getpid());
  const int job = scheduler.submit("PDF", user, kSample, "sample.ps");
  ASSERT_NE(job, 0);
  EXPECT_EQ(scheduler.wait_for(job), "canceled") << scheduler.error_log();

  const test::ProcessResult r = scheduler.query_job(job);
  EXPECT_NE(r.out.find("job-printer-state-message (textWithoutLanguage) = anonymous access denied: " + user + "\n"),
            std::string::npos)
      << r.out << r.err;
  // The printer is not stopped by it.
  const std::string printer = scheduler.client({"lpstat", "-p", "PDF"}).out;
  EXPECT_NE(printer.find("enabled"), std::string::npos) << printer;
  EXPECT_EQ(printer.find("disabled"), std::string::npos) << printer;
  std::remove(config.c_str());
}

// Under the stock policy the printer's state message and the job's
// printer-state-message are shown to every user (JobPrivateValues
// "default" hides only the job's name, host, owner and phone). alice's
// PostScript stops Ghostscript at an operator of her own naming; bob sees
// that her job failed and why, in words of the backend's own.
TEST(FailedJobTest, OthersSeeTheKindOfFailureAndNoTextOfTheDocument) {
  if (auto why = PrivateScheduler::unavailable()) GTEST_SKIP() << *why;
  if (::access(kStockConf.c_str(), R_OK) != 0) VELLUMIX_CANNOT_RUN("missing " + kStockConf + " (package cups-server-common)");
  test::TempDir work;
  open_work_tree(work, {"out", "spool", "log"});
  const test::ConfigFile config(test::test_config_dir() + "/vellumix.conf", work_tree_config(work));
  const TestAccount alice("alice");
  const TestAccount bob("bob");
  for (const TestAccount* account : {&alice, &bob}) {
    if (!account->ok()) VELLUMIX_CANNOT_RUN("cannot create a test account: " + account->error());
  }
  PrivateScheduler scheduler(work / "cups", PrivateScheduler::Filters::Machine, kStockConf);
  ASSERT_TRUE(scheduler.started()) << scheduler.start_error();
  ASSERT_EQ(scheduler.add_printer("PDF", "vellumix:/"), "");

  const std::string marker = "vx_marker_8c1f";
  const std::string document = work / "bad.ps";
  test::write_file(document, "%!PS-Adobe-3.0\n/Helvetica findfont 20 scalefont setfont\n"
                             "72 700 moveto (vx page one) show showpage\n" + marker + "\nshowpage\n%%EOF\n");
  ::chmod(document.c_str(), 0644);
  const int job = scheduler.submit("PDF", alice.name(), document, "bad.ps");
  ASSERT_NE(job, 0);
  EXPECT_EQ(scheduler.wait_for(job), "canceled") << scheduler.error_log();
  // Ghostscript stopped at her operator, and the backend's own log, which
  // only root reads, says so.
  const std::string log = test::read_file(work / "log/vellumix-PDF_log");
  EXPECT_NE(log.find("undefined in " + marker), std::string::npos) << log;

  // What bob's own clients show him.
  const auto as_bob = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(bob.uid()),
                               "--regid=" + std::to_string(bob.gid()), "--clear-groups"});
    return scheduler.client(std::move(argv));
  };
  const std::string kind = "Ghostscript failed: PostScript error in the document";
  const test::ProcessResult printer = as_bob({"lpstat", "-l", "-p", "PDF"});
  EXPECT_NE(printer.out.find(kind), std::string::npos) << printer.out << printer.err;
  const test::ProcessResult message = as_bob({"ipptool", "-t", scheduler.job_uri(job), VELLUMIX_SOURCE_DIR "/tests/scheduler/job-attributes.test"});
  EXPECT_NE(message.out.find("job-printer-state-message (textWithoutLanguage) = " + kind + "\n"), std::string::npos)
      << message.out << message.err;
  for (const std::string& shown : {printer.out, message.out}) {
    for (const std::string& text : {marker, std::string("vx page"), std::string("undefined")}) {
      EXPECT_EQ(shown.find(text), std::string::npos) << text << " in:\n" << shown;
    }
  }
}

// A filter in front of the backend that dies before it sends a byte
// leaves the backend an empty document: the job fails as empty, and the
// older PDF of its name stays as it was.
TEST(FailedJobTest, AFilterThatDiesSendingNothingKeepsTheOlderPdf) {
  if (auto why = PrivateScheduler::unavailable()) GTEST_SKIP() << *why;
  if (::access(kStockConf.c_str(), R_OK) != 0) VELLUMIX_CANNOT_RUN("missing " + kStockConf + " (package cups-server-common)");
  test::TempDir work;
  open_work_tree(work, {"out", "spool", "log"});
  const test::ConfigFile config(test::test_config_dir() + "/vellumix.conf", work_tree_config(work));
  const TestAccount alice("alice");
  if (!alice.ok()) VELLUMIX_CANNOT_RUN("cannot create a test account: " + alice.error());
  PrivateScheduler scheduler(work / "cups", PrivateScheduler::Filters::Machine, kStockConf);
  ASSERT_TRUE(scheduler.started()) << scheduler.start_error();
  ASSERT_EQ(scheduler.add_printer("PDF", "vellumix:/"), "");

  // The older PDF: a first job of the same title.
  const int first = scheduler.submit("PDF", alice.name(), kSample, "Memo");
  ASSERT_NE(first, 0);
  ASSERT_EQ(scheduler.wait_for(first), "completed") << scheduler.error_log();
  const std::string out_dir = work / ("out/" + alice.name());
  const std::vector<std::string> names = test::directory_entries(out_dir);
  ASSERT_EQ(names.size(), 1u);
  const std::string older = test::read_file(out_dir + "/" + names[0]);

  // The printer's text filter, killed before it writes anything.
  // Filters run as the scheduler's own account: the mark goes where all may write.
  const std::string died = work / "tmp/filter-died";
  const std::string filter = work / "cups/bin/filter/vellumix-texttopdf";
  ASSERT_TRUE(test::exists(filter));
  test::write_file(filter, "#!/bin/sh\necho > '" + died + "'\nkill -KILL $$\n");
  ::chmod(filter.c_str(), 0755);
  const std::string text = work / "memo.txt";
  test::write_file(text, "A memo of a few words.\n");
  ::chmod(text.c_str(), 0644);
  const int job = scheduler.submit("PDF", alice.name(), text, "Memo");
  ASSERT_NE(job, 0);
  EXPECT_NE(scheduler.wait_for(job), "completed") << scheduler.error_log();
  EXPECT_TRUE(test::exists(died));

  const std::string log = test::read_file(work / "log/vellumix-PDF_log");
  EXPECT_NE(log.find("[ERROR] the document is empty"), std::string::npos) << log;
  EXPECT_EQ(test::directory_entries(out_dir), names);
  EXPECT_EQ(test::read_file(out_dir + "/" + names[0]), older);
  EXPECT_EQ(test::directory_entries(work / "spool/SPOOL"), std::vector<std::string>{});
}

}  // namespace
}  // namespace vellumix::scheduler
