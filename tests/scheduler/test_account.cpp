#include "scheduler/test_account.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "common/test_helpers.h"

namespace vellumix::scheduler {
namespace {

// The comment of every account made here, followed by the process id of
// the test that made it.
constexpr char kMarker[] = "vellumix test account of process ";

test::ProcessResult run(std::vector<std::string> argv) {
  test::ProcessSpec spec;
  spec.program = "/usr/sbin/" + argv.at(0);
  spec.argv = std::move(argv);
  spec.env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
  return test::run_process(spec);
}

// useradd and userdel take a lock on the user database; tests running side
// by side may hold it for a moment, so each tries again (bounded).
test::ProcessResult run_with_lock_retries(const std::vector<std::string>& argv) {
  test::ProcessResult r;
  for (int attempt = 0; attempt < 50; ++attempt) {
    r = run(argv);
    if (r.exit_status == 0 || r.err.find("lock") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return r;
}

bool process_lives(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Removes the test accounts whose test process has ended without removing
// them (a test killed by a timeout, say).
void remove_leftovers() {
  std::vector<std::string> leftovers;
  ::setpwent();
  while (const passwd* entry = ::getpwent()) {
    const std::string comment = entry->pw_gecos ? entry->pw_gecos : "";
    if (comment.rfind(kMarker, 0) != 0) continue;
    const pid_t owner = static_cast<pid_t>(std::atol(comment.c_str() + sizeof kMarker - 1));
    if (owner > 0 && !process_lives(owner)) leftovers.push_back(entry->pw_name);
  }
  ::endpwent();
  for (const std::string& name : leftovers) run_with_lock_retries({"userdel", name});
}

std::string unique_suffix() {
  static std::mt19937 random{std::random_device{}()};
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix += kDigits[random() % 36];
  return suffix;
}

}  // namespace

TestAccount::TestAccount(const std::string& role) {
  remove_leftovers();
  for (int attempt = 0; attempt < 5 && !created_; ++attempt) {
    name_ = "vx" + role + "-" + unique_suffix();
    if (::getpwnam(name_.c_str()) != nullptr) continue;  // never touch an account we did not make
    // No group of its own: a group left behind by an interrupted run would
    // stand in the way of a later useradd.
    const test::ProcessResult r =
        run_with_lock_retries({"useradd", "-M", "-N", "-g", "users", "-c", kMarker + std::to_string(::getpid()), "-d",
                               "/nonexistent", "-s", "/usr/sbin/nologin", name_});
    if (r.exit_status != 0) {
      error_ = "useradd " + name_ + " failed (" + std::to_string(r.exit_status) + "): " + r.err;
      continue;
    }
    const passwd* entry = ::getpwnam(name_.c_str());
    if (entry == nullptr) {
      error_ = "useradd made " + name_ + ", but the user database does not show it";
      continue;
    }
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    created_ = true;
  }
  if (!created_ && error_.empty()) error_ = "no free account name for the role " + role;
}

TestAccount::~TestAccount() {
  if (created_) run_with_lock_retries({"userdel", name_});
}

}  // namespace vellumix::scheduler
