#include "base/identity.h"

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

namespace vellumix {

bool drop_privileges(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  // A job's user name comes from the network; one that resolves to the root
  // account must not turn the conversion into a root process.
  if (uid == 0) return false;
  if (::setgid(gid) != 0) return false;
  if (::setgroups(groups.size(), groups.data()) != 0) return false;
  if (::setuid(uid) != 0) return false;
  // Root's identity must be gone for good, the saved user id too: a way
  // back to root would make the drop worth nothing.
  return ::setuid(0) != 0 && ::getuid() == uid && ::geteuid() == uid;
}

EffectiveIdentity::EffectiveIdentity(uid_t uid, gid_t gid, const std::vector<gid_t>& groups)
    : saved_euid_(::geteuid()), saved_egid_(::getegid()), parent_(::getppid()) {
  if (::prctl(PR_GET_PDEATHSIG, &parent_death_signal_) != 0) parent_death_signal_ = 0;
  const int count = ::getgroups(0, nullptr);
  if (count < 0) return;
  saved_groups_.resize(static_cast<std::size_t>(count));
  if (::getgroups(count, saved_groups_.data()) != count) return;
  switched_ = true;
  // Groups first: once the user id is no longer root they cannot change.
  active_ = ::setgroups(groups.size(), groups.data()) == 0 && ::setegid(gid) == 0 && ::seteuid(uid) == 0;
}

EffectiveIdentity::~EffectiveIdentity() { restore(); }

bool EffectiveIdentity::restore() {
  if (!switched_) return true;
  switched_ = false;
  active_ = false;
  const int saved_errno = errno;
  // The user id first: changing groups needs root again.
  const bool ok = ::seteuid(saved_euid_) == 0 &&
                  ::setgroups(saved_groups_.size(), saved_groups_.data()) == 0 &&
                  ::setegid(saved_egid_) == 0;
  if (parent_death_signal_ != 0) {
    ::prctl(PR_SET_PDEATHSIG, parent_death_signal_);
    if (::getppid() != parent_) ::kill(::getpid(), parent_death_signal_);
  }
  errno = saved_errno;
  return ok;
}

}  // namespace vellumix
