#include "printer_app/access/password_check.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "printer_app/access/stand_in_hash.h"

namespace vellumix::printer_app {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = PasswordCache::Clock;

// Accounts with their passwords (an empty one: an account without a hash,
// as a system account's "*"), a clock that PAM moves on as pam_unix takes
// its time (30 ms over a hash, 1 ms without one), and a count of each step.
struct FakeMachine {
  std::map<std::string, std::string> accounts{{"alice", "right"}, {"bob", "pw"}, {"daemon", ""}};
  Clock::time_point clock{};
  milliseconds hash_time{30};
  int pam_checks = 0;
  int stand_ins = 0;
  int sleeps = 0;

  bool has_hash(const std::string& user) const {
    const auto it = accounts.find(user);
    return it != accounts.end() && !it->second.empty();
  }
  PasswordSteps steps() {
    return PasswordSteps{[this](const std::string& user, const std::string& password, std::string& account) {
                           ++pam_checks;
                           clock += has_hash(user) ? milliseconds(hash_time) : milliseconds(1);
                           if (!has_hash(user) || accounts[user] != password) return false;
                           account = user;
                           return true;
                         },
                         [this](const std::string& user) { return has_hash(user); },
                         [this](const std::string&) { ++stand_ins; },
                         [this] { return clock; },
                         [this](Clock::time_point until) {
                           ++sleeps;
                           if (until > clock) clock = until;
                         }};
  }
  // How long check.verify takes on this machine's clock.
  milliseconds answer(PasswordCheck& check, const std::string& user, const std::string& password, bool& ok) {
    const Clock::time_point start = clock;
    std::string account;
    ok = check.verify(user, password, account);
    return std::chrono::duration_cast<milliseconds>(clock - start);
  }
};

TEST(PasswordCheckTest, ARefusedNameWithoutAPasswordTakesAsLongAsAnAccountsCheck) {
  FakeMachine machine;
  PasswordCheck check(machine.steps(), seconds(10), 16);
  bool ok = true;
  // Before PAM has checked any account's password: one hash of the
  // machine's method, the best guess there is.
  machine.answer(check, "nosuchname", "guess", ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(machine.stand_ins, 1);
  EXPECT_EQ(machine.sleeps, 0);

  struct Case {
    const char* user;
    const char* password;
    bool ok;
  };
  EXPECT_EQ(machine.answer(check, "alice", "wrong", ok), milliseconds(30));
  for (const Case& c : {Case{"nosuchname", "guess", false}, Case{"daemon", "guess", false},
                        Case{"bob", "wrong", false}, Case{"bob", "pw", true}}) {
    EXPECT_EQ(machine.answer(check, c.user, c.password, ok), milliseconds(30)) << c.user << " " << c.password;
    EXPECT_EQ(ok, c.ok) << c.user;
  }
  EXPECT_EQ(machine.pam_checks, 6) << "PAM has the say on every name";
  EXPECT_EQ(machine.stand_ins, 1);
  EXPECT_EQ(machine.sleeps, 2) << "the two names without a hash waited";
  // The pace follows the machine's: the median of the recent checks.
  machine.hash_time = milliseconds(50);
  for (int i = 0; i < 15; ++i) machine.answer(check, "alice", "wrong-" + std::to_string(i), ok);
  EXPECT_EQ(machine.answer(check, "nosuchname", "guess", ok), milliseconds(50));
}

TEST(PasswordCheckTest, AProvedLoginSkipsPamForItsTimeOnly) {
  FakeMachine machine;
  PasswordCheck check(machine.steps(), seconds(10), 16);
  std::string account;
  ASSERT_TRUE(check.verify("alice", "right", account));
  EXPECT_EQ(account, "alice");
  const Clock::time_point proved{};
  for (int s = 1; s < 10; ++s) {
    machine.clock = proved + seconds(s);
    account.clear();
    EXPECT_TRUE(check.verify("alice", "right", account));
    EXPECT_EQ(account, "alice");
  }
  EXPECT_EQ(machine.pam_checks, 1);
  // The password changed meanwhile: the old one holds until its time is over.
  machine.accounts["alice"] = "changed";
  EXPECT_TRUE(check.verify("alice", "right", account));
  machine.clock = proved + seconds(10);
  EXPECT_FALSE(check.verify("alice", "right", account));
  EXPECT_EQ(machine.pam_checks, 2);
}

TEST(PasswordCheckTest, AnyFailureForTheNameDropsItsProvedLogin) {
  FakeMachine machine;
  PasswordCheck check(machine.steps(), seconds(10), 16);
  std::string account;
  ASSERT_TRUE(check.verify("alice", "right", account));
  machine.accounts["alice"] = "changed";
  EXPECT_FALSE(check.verify("alice", "guess", account));
  EXPECT_FALSE(check.verify("alice", "right", account)) << "PAM was asked again";
  EXPECT_TRUE(check.verify("alice", "changed", account));
  EXPECT_EQ(machine.pam_checks, 4);
  // A refusal before the check (the throttle) drops it as well.
  check.forget("alice");
  EXPECT_TRUE(check.verify("alice", "changed", account));
  EXPECT_EQ(machine.pam_checks, 5);
}

TEST(PasswordCheckTest, RefusedNamesAreNotRemembered) {
  FakeMachine machine;
  PasswordCheck check(machine.steps(), seconds(10), 16);
  std::string account;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(check.verify("nosuchname", "guess", account));
  EXPECT_EQ(machine.pam_checks, 3);
}

// The machine's own databases: a name that no account has, and a system
// account, locked with "*" in the shadow file (or "x" without it, for
// a user who cannot read that).
TEST(StandInHashTest, NamesWithoutAPasswordHash) {
  EXPECT_FALSE(has_password_hash("vellumix-no-such-account-0f3a"));
  EXPECT_FALSE(has_password_hash(""));
  EXPECT_FALSE(has_password_hash("daemon"));
  spend_password_hash("any password");  // must return, whatever the library's method
}

}  // namespace
}  // namespace vellumix::printer_app
