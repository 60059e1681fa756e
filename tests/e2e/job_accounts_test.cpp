// Whole jobs: whose account a job is delivered for, where, and with which
// identity the conversion runs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/status_lines.h"
#include "e2e/job_fixture.h"

namespace vellumix::e2e {
namespace {

class AccountJobTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    set("GhostScript", script("gs-wrapper", record_script(gs_record_) + "exec /usr/bin/gs \"$@\"\n"));
    set("PostProcessing", script("post", record_script(post_record_)));
  }
  // What the post-processing command received, without its identity line.
  std::string post_arguments() const {
    const std::string text = test::read_file(post_record_);
    return text.substr(text.find('\n') + 1);
  }
  std::string identity_of(const std::string& record) const {
    const std::string text = test::read_file(record);
    return text.substr(0, text.find('\n'));
  }
  const std::string gs_record_ = base_ / "tmp/gs-record";
  const std::string post_record_ = base_ / "tmp/post-record";
};

TEST_F(AccountJobTest, JobUserResolvesToAnAccountAndDirectory) {
  struct Case {
    const char* job_user;
    std::vector<std::pair<std::string, std::string>> options;
    std::string directory;  // below the test tree
    Account account;
    const char* user_argument;  // what post-processing sees
    mode_t directory_mode;
    mode_t file_mode;
    Lines lines;  // in this order, among the others
  };
  const Case cases[] = {
      {"BOB", {}, "out/bob", bob(), "bob", 0700, 0600,
       {"[DEBUG] unknown user: BOB", "[DEBUG] trying lower case user name: bob", "[DEBUG] user identified: bob",
        "[DEBUG] user output directory created: " + base_ / "out/bob"}},
      // By default the shared directory and its files are writable by the
      // anonymous account alone, readable by everyone.
      {"BOB", {{"LowerCase", "0"}}, "anon", anon(), "BOB", 0755, 0644,
       {"[DEBUG] unknown user: BOB", "[DEBUG] anonymous output directory created: " + base_ / "anon"}},
      {"bob", {{"UserPrefix", "p_"}, {"DirPrefix", "1"}}, "out/p_bob", p_bob(), "bob", 0700, 0600,
       {"[DEBUG] user identified: p_bob"}},
      {"bob", {{"UserPrefix", "p_"}}, "out/bob", p_bob(), "bob", 0700, 0600, {"[DEBUG] user identified: p_bob"}},
      {"bob", {{"Out", "${HOME}/PDF files"}, {"UserUMask", "027"}}, "home/bob/PDF files", bob(),
       "bob", 0750, 0640, {"[DEBUG] output directory name generated: " + base_ / "home/bob/PDF files"}},
      // The "AnonUser" account found directly: "Out", the anonymous
      // directory mask, the user's file mask.
      {"vxanon", {{"UserUMask", "022"}, {"AnonUmask", "002"}}, "out/vxanon", anon(), "vxanon", 01775, 0644,
       {"[DEBUG] user identified: vxanon", "[DEBUG] anonymous output directory created: " + base_ / "out/vxanon"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.job_user) + " into " + c.directory);
    fresh_job();
    ::unlink(post_record_.c_str());
    set("GhostScript", base_ / "gs-wrapper");
    set("PostProcessing", base_ / "post");
    for (const auto& [k, v] : c.options) set(k, v);
    const test::ProcessResult r = run(c.job_user, "Memo", kUntitledPs);
    EXPECT_EQ(r.exit_status, 0) << r.err;

    const std::string dir = base_ / c.directory;
    const std::string out = dir + "/Memo.pdf";
    EXPECT_EQ(output_file(), out);
    const FileInfo d = info(dir);
    EXPECT_EQ(d.mode, c.directory_mode);
    EXPECT_EQ(d.uid, c.account.uid);
    EXPECT_EQ(d.gid, c.account.gid);
    const FileInfo f = info(out);
    EXPECT_EQ(f.mode, c.file_mode);
    EXPECT_EQ(f.uid, c.account.uid);
    EXPECT_NE(pdf_text(out).find("Untitled text"), std::string::npos);
    EXPECT_EQ(post_arguments(), "<" + out + ">\n<" + c.account.name + ">\n<" + c.user_argument + ">\n");

    expect_logged_in_order(c.lines);
    const Lines lines = log();
    const bool unknown_first = c.lines[0] == "[DEBUG] unknown user: BOB";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[DEBUG] unknown user: BOB"), unknown_first ? 1 : 0);
  }
}

TEST_F(AccountJobTest, UserWithoutAccount) {
  struct Case {
    const char* anon_user;
    Lines lines;  // among the others
    const char* reason;  // the scheduler's message
  };
  const Case cases[] = {
      {"", {"[STATUS] anonymous access denied: nobodyvx"}, "anonymous access denied: nobodyvx"},
      {"vxnosuch", {"[ERROR] username for anonymous access unknown: vxnosuch"},
       "username for anonymous access unknown: vxnosuch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anon_user);
    set("AnonUser", c.anon_user);
    set("LowerCase", "0");
    const test::ProcessResult r = run("nobodyvx", "Memo", kHelloPs);
    // No PDF: the scheduler cancels the job and shows why.
    EXPECT_EQ(r.exit_status, 5);
    EXPECT_EQ(test::without_progress(r.err), std::string("ERROR: ") + c.reason + "\n");
    for (const std::string& line : c.lines) EXPECT_TRUE(logged(line)) << line;
    // Refused before the document is read: nothing spooled, no directory.
    EXPECT_EQ(spool_file(), "");
    EXPECT_TRUE(test::exists(base_ / "spool"));
    EXPECT_FALSE(test::exists(base_ / "anon"));
    EXPECT_FALSE(test::exists(gs_record_));
    ::unlink(log_path().c_str());
  }
}

TEST_F(AccountJobTest, AnonymousDirectoryNameIsTakenLiterally) {
  set("AnonDirName", base_ / "anon/${USER}");
  const test::ProcessResult r = run("nobodyvx", "Memo", kUntitledPs);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(output_file(), base_ / "anon/${USER}/Memo.pdf");
  EXPECT_EQ(info(base_ / "anon/${USER}/Memo.pdf").mode, 0644);
  EXPECT_EQ(info(base_ / "anon/${USER}").uid, anon().uid);
}

// Ghostscript and post-processing run with the account's user, group and
// supplementary groups; a user in more than 32 groups needs the second,
// larger group-list query.
TEST_F(AccountJobTest, CommandsRunWithTheAccountsIdentity) {
  std::string many_groups;
  for (int i = 0; i < kManyGroups; ++i) many_groups += " " + std::to_string(many_group(i));
  struct Case {
    const char* job_user;
    Account account;
    std::string groups;  // as root, after the account's own group
  };
  // A job user without an account gets the anonymous account's groups,
  // not those that the group database lists for the job user's name.
  const Case cases[] = {{"bob", bob(), ""}, {"many", many(), many_groups}, {"ghost", anon(), ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job_user);
    ::unlink(gs_record_.c_str());
    ::unlink(post_record_.c_str());
    const test::ProcessResult r = run(c.job_user, "Memo", kHelloPs);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_TRUE(logged("[STATUS] PDF creation successfully finished"));
    std::ostringstream expected;
    if (as_root()) {
      expected << "uid=" << c.account.uid << " gid=" << c.account.gid << " groups=" << c.account.gid << c.groups;
    } else {
      // Without root the commands run as the backend does.
      expected << "uid=" << ::geteuid() << " gid=" << ::getegid() << " groups=";
    }
    const std::string gs_identity = identity_of(gs_record_);
    if (as_root()) {
      EXPECT_EQ(gs_identity, expected.str());
      EXPECT_EQ(identity_of(post_record_), expected.str());
    } else {
      EXPECT_EQ(gs_identity.rfind(expected.str(), 0), 0u) << gs_identity;
    }
  }
}

// A job user name that resolves to the root account (anyone on the network
// can send "root") still gets its directory, but nothing runs as root.
TEST_F(AccountJobTest, RootAccountRunsNoCommands) {
  if (!as_root()) GTEST_SKIP() << "without root the backend takes on no identity";
  test::write_file(base_ / "passwd", test::read_file(base_ / "passwd") + "root:x:0:0::" + base_.path() + ":/bin/sh\n");
  const test::ProcessResult r = run("root", "Memo", kHelloPs);
  EXPECT_EQ(r.exit_status, 5);
  EXPECT_EQ(test::without_progress(r.err), "ERROR: jobs of root are never converted\n");
  EXPECT_TRUE(logged("[ERROR] jobs of root are never converted"));
  EXPECT_FALSE(test::exists(gs_record_));
  EXPECT_FALSE(test::exists(post_record_));
  EXPECT_FALSE(test::exists(base_ / "out/root/Memo.pdf"));
}

}  // namespace
}  // namespace vellumix::e2e
