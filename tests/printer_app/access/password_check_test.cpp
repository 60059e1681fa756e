#include "printer_app/access/password_check.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "printer_app/access/stand_in_hash.h"

namespace vellumix::printer_app {
namespace {

using std::chrono::seconds;
const PasswordCache::Clock::time_point t0{};

// Accounts with their passwords (an empty one: an account without a hash,
// as a system account's "*"), and a count of every step taken.
struct FakeMachine {
  std::map<std::string, std::string> accounts{{"alice", "right"}, {"daemon", ""}};
  int pam_checks = 0;
  int stand_ins = 0;

  PasswordSteps steps() {
    return PasswordSteps{[this](const std::string& user, const std::string& password, std::string& account) {
                           ++pam_checks;
                           const auto it = accounts.find(user);
                           if (it == accounts.end() || it->second.empty() || it->second != password) return false;
                           account = user;
                           return true;
                         },
                         [this](const std::string& user) {
                           const auto it = accounts.find(user);
                           return it != accounts.end() && !it->second.empty();
                         },
                         [this](const std::string&) { ++stand_ins; }};
  }
};

TEST(PasswordCheckTest, ANameWithoutAPasswordCostsTheHashOfOneWithAWrongPassword) {
  struct Case {
    const char* user;
    const char* password;
    int stand_ins;
  };
  for (const Case& c : {Case{"nosuchname", "guess", 1}, Case{"daemon", "guess", 1}, Case{"alice", "wrong", 0},
                        Case{"alice", "right", 0}}) {
    FakeMachine machine;
    PasswordCheck check(machine.steps(), seconds(10), 16);
    std::string account;
    EXPECT_EQ(check.verify(c.user, c.password, t0, account), std::string(c.password) == "right") << c.user;
    EXPECT_EQ(machine.pam_checks, 1) << c.user << ": PAM has the say";
    EXPECT_EQ(machine.stand_ins, c.stand_ins) << c.user;
  }
}

TEST(PasswordCheckTest, AProvedLoginSkipsPamForItsTimeOnly) {
  FakeMachine machine;
  PasswordCheck check(machine.steps(), seconds(10), 16);
  std::string account;
  ASSERT_TRUE(check.verify("alice", "right", t0, account));
  EXPECT_EQ(account, "alice");
  for (int s = 1; s < 10; ++s) {
    account.clear();
    EXPECT_TRUE(check.verify("alice", "right", t0 + seconds(s), account));
    EXPECT_EQ(account, "alice");
  }
  EXPECT_EQ(machine.pam_checks, 1);
  // The password changed meanwhile: the old one holds until its time is over.
  machine.accounts["alice"] = "changed";
  EXPECT_TRUE(check.verify("alice", "right", t0 + seconds(9), account));
  EXPECT_FALSE(check.verify("alice", "right", t0 + seconds(10), account));
  EXPECT_EQ(machine.pam_checks, 2);
}

TEST(PasswordCheckTest, AnyFailureForTheNameDropsItsProvedLogin) {
  FakeMachine machine;
  PasswordCheck check(machine.steps(), seconds(10), 16);
  std::string account;
  ASSERT_TRUE(check.verify("alice", "right", t0, account));
  machine.accounts["alice"] = "changed";
  EXPECT_FALSE(check.verify("alice", "guess", t0 + seconds(1), account));
  EXPECT_FALSE(check.verify("alice", "right", t0 + seconds(1), account)) << "PAM was asked again";
  EXPECT_TRUE(check.verify("alice", "changed", t0 + seconds(1), account));
  EXPECT_EQ(machine.pam_checks, 4);
  // A refusal before the check (the throttle) drops it as well.
  check.forget("alice");
  EXPECT_TRUE(check.verify("alice", "changed", t0 + seconds(2), account));
  EXPECT_EQ(machine.pam_checks, 5);
}

TEST(PasswordCheckTest, RefusedNamesAreNotRemembered) {
  FakeMachine machine;
  PasswordCheck check(machine.steps(), seconds(10), 16);
  std::string account;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(check.verify("nosuchname", "guess", t0, account));
  EXPECT_EQ(machine.pam_checks, 3);
  EXPECT_EQ(machine.stand_ins, 3) << "every refusal of the name pays the hash";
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
