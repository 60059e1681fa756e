#include "scheduler/test_account.h"

#include <pwd.h>

#include <cstring>

#include "common/test_helpers.h"

namespace vellumix::scheduler {
namespace {

constexpr char kMarker[] = "vellumix scheduler test account";

int run(std::vector<std::string> argv) {
  test::ProcessSpec spec;
  spec.program = "/usr/sbin/" + argv.at(0);
  spec.argv = std::move(argv);
  spec.env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
  return test::run_process(spec).exit_status;
}

}  // namespace

TestAccount::TestAccount(std::string name) : name_(std::move(name)) {
  if (const passwd* old = ::getpwnam(name_.c_str())) {
    if (old->pw_gecos == nullptr || std::strcmp(old->pw_gecos, kMarker) != 0) return;
    run({"userdel", name_});
  }
  // No group of its own: a group left behind by an interrupted run would
  // make every later useradd of the same name fail.
  if (run({"useradd", "-M", "-N", "-g", "users", "-c", kMarker, "-d", "/nonexistent", "-s", "/usr/sbin/nologin",
           name_}) != 0)
    return;
  const passwd* entry = ::getpwnam(name_.c_str());
  if (entry == nullptr) return;
  uid_ = entry->pw_uid;
  gid_ = entry->pw_gid;
  created_ = true;
}

TestAccount::~TestAccount() {
  if (created_) run({"userdel", name_});
}

}  // namespace vellumix::scheduler
