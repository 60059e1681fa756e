#pragma once

#include <sys/types.h>

#include <vector>

namespace vellumix {

// Takes on the account's identity for good: group id, then the
// supplementary groups, then the user id, each checked, and then that the
// way back to root is closed. Returns false as soon as one check fails;
// the caller must then run nothing.
bool drop_privileges(uid_t uid, gid_t gid, const std::vector<gid_t>& groups);

// Runs with the account's effective group, groups and user id for the
// lifetime of the object and returns to the saved identity when it ends.
// Only meaningful for a process whose real user id is root. The kernel
// forgets a parent-death signal on every change of identity: it is asked
// for again on the way back, and sent at once if the parent went meanwhile.
class EffectiveIdentity {
 public:
  EffectiveIdentity(uid_t uid, gid_t gid, const std::vector<gid_t>& groups);
  ~EffectiveIdentity();
  EffectiveIdentity(const EffectiveIdentity&) = delete;
  EffectiveIdentity& operator=(const EffectiveIdentity&) = delete;

  // True when every switch call succeeded.
  bool active() const { return active_; }
  // Returns to the saved identity now; false if that failed.
  bool restore();

 private:
  bool active_ = false;
  bool switched_ = false;
  uid_t saved_euid_;
  gid_t saved_egid_;
  std::vector<gid_t> saved_groups_;
  int parent_death_signal_ = 0;
  pid_t parent_ = 0;
};

}  // namespace vellumix
