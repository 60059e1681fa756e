#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "base/identity.h"
#include "base/unique_fd.h"

namespace vellumix {

// The account a directory path is made for.
struct PathAccount {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups, the primary one included
  // The account's home directory; empty when it has none that counts.
  std::string home;
};

// What make_account_directory_path leaves for its caller.
struct AccountDirectory {
  // The directory at the path, opened for reading; set only when made.
  UniqueFd fd;
  // The directory at the path as the walk reached it, made or found (a path
  // descriptor): what goes in it later goes through this, so the path is
  // never looked up again.
  UniqueFd place;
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
// anywhere. Each level is judged by the directory it lies in:
//  - a directory that only root can change (or a sticky one of root's, for
//    an entry of root's in it): the backend opens or makes the level and
//    follows a link found there, as a lookup would (a /home that points
//    elsewhere);
//  - a directory that the account owns or may write (its home; a sticky
//    shared one in which the level is missing or the account's): the level
//    is opened or made with the account's effective identity, so a level
//    the account cannot make is a failure. Once a link there has been
//    followed, the rest of the path stays with the account, since the link
//    may lead into a directory of root's; a real directory leaves the next
//    level to be judged by its own owner and modes;
//  - a directory that some other user can change: a link is not followed;
//  - an existing home directory of the account that the account does not
//    own (a system account's, such as /usr/sbin or /var/www): levels in it
//    are the account's to make, so a sender who names such an account
//    cannot have root put directories into the system's own trees.
// A root account gets no relief: the backend's careful rules hold all the
// way. Trailing slashes are trimmed from path in place. Returns false, after
// logging "failed to create directory: %s" with the level that failed, when
// path cannot be reached or made.
bool make_account_directory_path(std::string& path, const PathAccount& account, AccountDirectory& result);

}  // namespace vellumix
