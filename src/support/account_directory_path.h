#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/identity.h"
#include "support/unique_fd.h"

namespace vellumix {

// The account a directory path is made for.
struct PathAccount {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups, the primary one included
};

// What make_account_directory_path leaves for its caller.
struct AccountDirectory {
  // The directory at the path, opened for reading; set only when made.
  UniqueFd fd;
  // The last level was made now (by this job, or by another job at the same
  // moment that made it the same way).
  bool made = false;
  // The account's effective identity, when the last level lies where the
  // account has control and the walk took that identity on: the caller
  // changes the new directory with it and then calls restore(). Empty when
  // the backend's own identity made it.
  std::unique_ptr<EffectiveIdentity> identity;
};

// Makes the directory at path and its missing parents as make_directory_path
// does (the same log lines; each new level gets its parent's mode word and
// owner), but walks the path one level at a time through descriptors so that
// no link or rename made by another user leads the backend's own identity
// anywhere:
//  - while each directory on the way can be changed by root alone, the walk
//    runs as the backend and follows links found there, as a lookup would;
//    a sticky directory of root's counts so for the entries of root's in it;
//  - from the first directory that the account owns or may write (its home,
//    a sticky shared directory in which the level is missing or the
//    account's), everything below is opened and made with the account's
//    effective identity, so a link there reaches only what the account
//    itself may reach, and a level the account cannot make is a failure;
//  - in a directory that some other user can change, a link is not followed.
// A root account gets no relief: its walk never leaves the careful mode.
// Trailing slashes are trimmed from path in place. Returns false, after
// logging "failed to create directory: %s" with the level that failed, when
// path cannot be reached or made.
bool make_account_directory_path(std::string& path, const PathAccount& account, AccountDirectory& result);

}  // namespace vellumix
