// Jobs through a real CUPS scheduler whose policy has it authenticate the
// user of every job, as the README's security section tells an
// administrator to set it up: a name that a client merely claims is
// refused, while a password, or the peer credentials of a local user's own
// process on the scheduler's socket, make the job that account's, and the
// backend delivers it to that account.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/test_helpers.h"
#include "e2e/job_fixture.h"
#include "base/unique_fd.h"
#include "scheduler/private_scheduler.h"
#include "scheduler/test_account.h"

namespace vellumix::scheduler {
namespace {

using e2e::info;

const std::string kSample = VELLUMIX_SOURCE_DIR "/data/sample.ps";
const std::string kPrintJobTest = VELLUMIX_SOURCE_DIR "/tests/scheduler/print-job.test";
constexpr char kPassword[] = "vx-Correct-Horse-42";

// What the administrator puts into cupsd.conf: every operation that makes a
// job needs a user that the scheduler has authenticated. The location
// section is what a stock cupsd.conf has; the scheduler checks peer
// credentials only for a resource that some location covers.
constexpr char kPolicy[] =
    "<Location />\n"
    "  Order deny,allow\n"
    "</Location>\n"
    "<Policy default>\n"
    "  <Limit Create-Job Print-Job Print-URI Validate-Job Send-Document>\n"
    "    AuthType Default\n"
    "    Require valid-user\n"
    "    Order deny,allow\n"
    "  </Limit>\n"
    "  <Limit All>\n"
    "    Order deny,allow\n"
    "  </Limit>\n"
    "</Policy>\n";

// A loopback port that nothing listens on at the moment.
int free_loopback_port() {
  UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (!s || ::bind(s.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return 0;
  return ntohs(address.sin_port);
}

class AuthenticatedPolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = PrivateScheduler::unavailable()) GTEST_SKIP() << *why;
    for (const char* tool : {"/usr/bin/setpriv", "/usr/bin/setsid", "/usr/sbin/chpasswd"}) {
      ASSERT_EQ(::access(tool, X_OK), 0) << "missing " << tool << " (packages util-linux, passwd)";
    }
    open_work_tree(work_, {"out", "spool", "log", "doc"});
    // A copy that the account's own lp can read wherever the sources are.
    test::write_file(document_, test::read_file(kSample));
    ::chmod(document_.c_str(), 0644);
    config_.emplace(test::test_config_dir() + "/vellumix.conf", work_tree_config(work_));

    account_.emplace("auth");
    if (!account_->ok()) VELLUMIX_CANNOT_RUN("cannot create the test account: " + account_->error());
    test::ProcessSpec chpasswd;
    chpasswd.argv = {"/usr/sbin/chpasswd"};
    chpasswd.env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
    chpasswd.stdin_data = account_->name() + ":" + kPassword + "\n";
    const test::ProcessResult set = test::run_process(chpasswd);
    ASSERT_EQ(set.exit_status, 0) << set.err;

    scheduler_.emplace(work_ / "cups");
    ASSERT_TRUE(scheduler_->started()) << scheduler_->start_error();
    require_authentication();
    ASSERT_EQ(scheduler_->add_printer("PDF", "vellumix:/"), "");
  }

  // Gives the running scheduler the policy and a loopback port for network
  // clients, and waits until it answers there.
  void require_authentication() {
    port_ = free_loopback_port();
    ASSERT_NE(port_, 0);
    const std::string conf_path = scheduler_->base() + "/cupsd.conf";
    std::string conf = test::read_file(conf_path);
    conf = conf.substr(0, conf.find("<Policy default>"));
    test::write_file(conf_path, conf + "Listen " + network() + "\n" + kPolicy);
    const pid_t cupsd = std::atoi(test::read_file(scheduler_->base() + "/cupsd.pid").c_str());
    ASSERT_GT(cupsd, 0);
    ASSERT_EQ(::kill(cupsd, SIGHUP), 0);
    // Bounded: ends as soon as the scheduler answers on the new port.
    if (test::poll_until(300, std::chrono::milliseconds(100), [&] {
          return scheduler_->client({"lpstat", "-h", network(), "-r"}).out.find("is running") != std::string::npos;
        }))
      return;
    FAIL() << "the scheduler did not come back with the new policy: " << scheduler_->error_log();
  }

  std::string network() const { return "127.0.0.1:" + std::to_string(port_); }

  // A client command without a controlling terminal, so that one asking for
  // a password gets none instead of waiting for it; as the account when
  // as_account.
  test::ProcessResult client(std::vector<std::string> argv, bool as_account = false) const {
    if (as_account) {
      argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(account_->uid()),
                                 "--regid=" + std::to_string(account_->gid()), "--clear-groups"});
    }
    argv.insert(argv.begin(), {"/usr/bin/setsid", "-w"});
    return scheduler_->client(std::move(argv));
  }

  test::ProcessResult ipp_print(const std::string& credentials) const {
    return client({"/usr/bin/ipptool", "-t", "-f", document_,
                   "ipp://" + credentials + "@" + network() + "/printers/PDF", kPrintJobTest});
  }

  // Every job the scheduler knows, as its number and owner.
  std::vector<std::pair<int, std::string>> jobs() const {
    std::vector<std::pair<int, std::string>> out;
    std::istringstream lines(scheduler_->client({"lpstat", "-W", "all", "-o"}).out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string id, user;
      fields >> id >> user;
      const std::size_t dash = id.rfind('-');
      if (dash != std::string::npos) out.emplace_back(std::atoi(id.c_str() + dash + 1), user);
    }
    return out;
  }

  test::TempDir work_;
  const std::string document_ = work_ / "doc/sample.ps";
  std::optional<test::ConfigFile> config_;
  std::optional<TestAccount> account_;
  std::optional<PrivateScheduler> scheduler_;
  int port_ = 0;
};

TEST_F(AuthenticatedPolicyTest, OnlyAProvenNameMakesAJobAndItLandsWithThatAccount) {
  const std::string name = account_->name();
  struct Refusal {
    const char* what;
    std::vector<std::string> argv;
    bool as_account;
  };
  const Refusal refusals[] = {
      {"root's lp claims the name on the local socket", {"lp", "-d", "PDF", "-U", name, document_}, false},
      {"a network client claims the name", {"lp", "-h", network(), "-d", "PDF", "-U", name, document_}, false},
      {"the account's own lp claims another name", {"/usr/bin/lp", "-d", "PDF", "-U", "nobody", document_}, true},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    const test::ProcessResult result = client(r.argv, r.as_account);
    EXPECT_NE(result.exit_status, 0) << result.out;
    EXPECT_NE(result.err.find("Unauthorized"), std::string::npos) << result.err;
  }
  const test::ProcessResult wrong = ipp_print(name + ":not-the-password");
  EXPECT_NE(wrong.exit_status, 0);
  EXPECT_NE(wrong.out.find("client-error-not-authenticated"), std::string::npos) << wrong.out << wrong.err;
  EXPECT_EQ(jobs(), (std::vector<std::pair<int, std::string>>{})) << "a job was made for a claimed name";

  // Proven: the password over the network, and the account's own process
  // on the local socket (its peer credentials; no password asked).
  const test::ProcessResult with_password = ipp_print(name + ":" + kPassword);
  EXPECT_EQ(with_password.exit_status, 0) << with_password.out << with_password.err;
  const test::ProcessResult own = client({"/usr/bin/lp", "-d", "PDF", document_}, true);
  EXPECT_EQ(own.exit_status, 0) << own.out << own.err;

  const auto made = jobs();
  ASSERT_EQ(made.size(), 2u) << scheduler_->error_log();
  for (const auto& [job, owner] : made) {
    SCOPED_TRACE("job " + std::to_string(job));
    EXPECT_EQ(owner, name);
    EXPECT_EQ(scheduler_->wait_for(job), "completed") << scheduler_->error_log();
  }
  // Whatever name the title gives it (the scheduler may have filtered the
  // document on the way), every PDF there is the account's.
  const std::string dir = work_ / ("out/" + name);
  EXPECT_EQ(info(dir).uid, account_->uid());
  const std::vector<std::string> pdfs = test::directory_entries(dir);
  EXPECT_FALSE(pdfs.empty()) << dir;
  for (const std::string& entry : pdfs) {
    SCOPED_TRACE(entry);
    const e2e::FileInfo f = info(dir + "/" + entry);
    EXPECT_EQ(f.uid, account_->uid());
    EXPECT_EQ(f.mode, 0600u);
    EXPECT_NE(e2e::pdf_text(dir + "/" + entry).find("Vellumix sample document"), std::string::npos);
  }
  const auto lines = test::log_messages(work_ / "log/vellumix-PDF_log");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[DEBUG] user identified: " + name), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[STATUS] PDF creation successfully finished"), 2);
}

}  // namespace
}  // namespace vellumix::scheduler
