#pragma once

// A real local account for the time of a test: the scheduler starts the
// backend with a cleaned environment, so accounts must come from the
// system's own user database, not from an LD_PRELOAD wrapper.
#include <sys/types.h>

#include <string>

namespace vellumix::scheduler {

class TestAccount {
 public:
  // Creates the account (useradd, no home directory). An account of that
  // name left behind by an earlier run is replaced; one that is not a test
  // account is never touched, and ok() is false.
  explicit TestAccount(std::string name);
  ~TestAccount();
  TestAccount(const TestAccount&) = delete;
  TestAccount& operator=(const TestAccount&) = delete;

  bool ok() const { return created_; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

 private:
  std::string name_;
  bool created_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace vellumix::scheduler
