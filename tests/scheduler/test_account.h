#pragma once

// A real local account for the time of a test: the scheduler starts the
// backend with a cleaned environment, so accounts must come from the
// system's own user database, not from an LD_PRELOAD wrapper.
#include <sys/types.h>

#include <string>

namespace vellumix::scheduler {

class TestAccount {
 public:
  // Creates the account "vx", role, "-" and a suffix unique to this run
  // (useradd, no home directory), so that no account of the machine, and
  // no test running beside this one, can stand in its way. Accounts that
  // earlier runs left behind when they were killed are removed first. When
  // no account could be made, ok() is false and error() says why.
  explicit TestAccount(const std::string& role);
  ~TestAccount();
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;

  bool ok() const { return created_; }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

 private:
  std::string name_;
  std::string error_;
  bool created_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace vellumix::scheduler
